# The capture engine by family: the record and its JSON, the environment
# audit's network time, the documents a capture yields (ZIP, PDF report).
tw_module(tw_web_constat_data SUBDIRS records audit documents
          DEPS tw_security_data tw_security_pqc tw_core_config tw_core_net tw_core_files
          tw_core_crypto tw_core_async tw_core_log tw_core_i18n tw_core_storage tw_core_state tw_core_firebase
          tw_core_firestore tw_core_pdf tw_core_notifications tw_core_platform tw_security_notarise
          Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Concurrent nlohmann_json::nlohmann_json)

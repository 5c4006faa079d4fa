# Notarisation: the repository (notarise, draft anchoring, time-stamp
# catch-up), assurance levels and seals. Named apart from the screen's
# `tw_security_notarise`.
tw_module(tw_security_notarisation DEPS tw_security_records tw_security_archive tw_security_cloud tw_security_pqc
          tw_core_crypto tw_core_files tw_core_net tw_core_config tw_core_firebase tw_core_firestore tw_core_store
          tw_core_storage tw_core_state tw_core_i18n tw_core_async tw_core_log tw_file_management_data
          Qt6::Core Qt6::Concurrent nlohmann_json::nlohmann_json)

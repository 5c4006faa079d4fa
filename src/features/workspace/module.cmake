tw_module(tw_workspace SUBDIRS data state
          DEPS tw_core_crypto tw_core_log tw_core_state tw_core_i18n tw_core_firestore tw_core_async tw_core_timing tw_sovereignty
          tw_security_data tw_auth Qt6::Core Qt6::Concurrent nlohmann_json::nlohmann_json)

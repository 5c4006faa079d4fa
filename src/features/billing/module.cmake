tw_module(tw_billing DEPS tw_core_format tw_core_net tw_core_firebase tw_core_firestore tw_core_state tw_core_async tw_core_i18n
          tw_core_platform tw_core_timing tw_core_config tw_file_management_data Qt6::Core Qt6::Concurrent nlohmann_json::nlohmann_json)

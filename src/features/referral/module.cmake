tw_module(tw_referral DEPS tw_billing tw_core_net tw_core_firebase tw_core_firestore tw_core_storage tw_core_state
          tw_core_async tw_core_log tw_core_timing tw_file_management_data Qt6::Core Qt6::Concurrent nlohmann_json::nlohmann_json)

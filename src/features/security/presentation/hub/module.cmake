tw_module(tw_security_hub DEPS tw_file_management_presentation tw_security_hub_records tw_security_hub_folders tw_security_providers tw_security_data
          tw_core_storage tw_core_firebase tw_core_firestore tw_core_timing tw_core_state tw_core_log Qt6::Core
          Qt6::Concurrent)

tw_module(tw_file_management_presentation DEPS tw_security_data tw_security_providers tw_sovereignty tw_auth tw_core_firestore tw_core_storage
          tw_core_async tw_core_state tw_core_log Qt6::Core)

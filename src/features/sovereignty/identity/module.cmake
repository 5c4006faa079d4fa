tw_module(tw_sovereignty_identity DEPS tw_identity_binding tw_sovereignty tw_security_data tw_workspace
          tw_file_management_presentation tw_auth tw_core_firestore tw_core_crypto tw_core_async tw_core_log
          tw_core_state Qt6::Core Qt6::Concurrent)

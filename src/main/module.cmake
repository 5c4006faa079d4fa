tw_module(tw_main DEPS tw_core_async tw_core_state tw_core_storage tw_core_store tw_core_secrets tw_core_log tw_core_config
          tw_core_i18n tw_core_ui tw_core_platform tw_core_net tw_core_remote_config tw_core_remote_config_service
          tw_core_notifications tw_core_review tw_features_update tw_main_gate tw_core_lifecycle tw_auth tw_security_data tw_core_firestore tw_sovereignty_identity
          tw_security_notarise tw_security_capture tw_security_opening tw_billing tw_shell tw_help_presentation tw_workspace_presentation
          Qt6::Widgets)

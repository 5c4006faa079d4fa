tw_module(tw_auth_signin_screens DEPS tw_auth tw_auth_screens tw_security_audit tw_features_update tw_core_ui
          tw_core_ui_widgets tw_core_i18n tw_core_log tw_core_async Qt6::Widgets Qt6::Concurrent)

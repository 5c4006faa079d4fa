tw_module(tw_main_gate DEPS tw_core_state tw_core_ui tw_core_lifecycle tw_core_timing tw_core_log tw_core_i18n
          tw_core_security tw_features_maintenance tw_features_update tw_auth tw_auth_screens tw_auth_signin_screens tw_auth_unlock_screens tw_sovereignty tw_sovereignty_screens tw_features_onboarding tw_onboarding_screens tw_home_screens
          Qt6::Widgets)

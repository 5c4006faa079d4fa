tw_module(tw_home_screens DEPS tw_home tw_shell tw_security_capture tw_security_notarise tw_security_providers
          tw_referral_screens tw_web_constat_screens tw_billing tw_sovereignty_identity tw_sovereignty_screens tw_auth tw_core_ui
          tw_core_ui_widgets tw_core_i18n tw_core_state tw_core_async tw_core_log tw_core_secrets Qt6::Widgets)

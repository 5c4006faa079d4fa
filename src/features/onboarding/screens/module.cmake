tw_module(tw_onboarding_screens DEPS tw_referral_screens tw_auth tw_core_secrets tw_core_async tw_core_log tw_core_ui
          tw_core_ui_widgets tw_core_i18n tw_core_state Qt6::Widgets)

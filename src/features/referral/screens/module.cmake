tw_module(tw_referral_screens DEPS tw_referral tw_billing tw_billing_screens tw_core_ui tw_core_ui_widgets tw_core_i18n
          tw_core_state tw_core_async tw_core_firestore Qt6::Widgets)

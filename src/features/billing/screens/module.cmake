tw_module(tw_billing_screens DEPS tw_billing tw_auth tw_core_ui tw_core_ui_widgets tw_core_i18n tw_core_state tw_core_lifecycle
          tw_core_async tw_core_platform tw_core_log Qt6::Widgets)

tw_module(tw_core_security DEPS tw_core_ui tw_core_state tw_core_i18n Qt6::Widgets)

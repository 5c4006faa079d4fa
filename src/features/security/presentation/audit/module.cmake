tw_module(tw_security_audit DEPS tw_core_ui tw_core_ui_widgets tw_core_i18n Qt6::Widgets)

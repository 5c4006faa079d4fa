tw_module(tw_security_widgets DEPS tw_security_assurance tw_core_i18n Qt6::Widgets)

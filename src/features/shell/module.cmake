tw_module(tw_shell DEPS tw_core_ui tw_core_ui_widgets tw_core_state tw_core_i18n tw_core_config tw_auth Qt6::Widgets)

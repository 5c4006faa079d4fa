tw_module(tw_home_screens DEPS tw_shell tw_core_ui tw_core_i18n tw_core_state Qt6::Widgets)

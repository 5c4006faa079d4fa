tw_module(tw_onboarding_screens DEPS tw_core_ui tw_core_ui_widgets tw_core_i18n tw_core_state Qt6::Widgets)

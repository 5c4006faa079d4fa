tw_module(tw_admin_screens DEPS tw_admin tw_auth tw_core_ui tw_core_ui_widgets tw_core_i18n tw_core_state Qt6::Widgets)

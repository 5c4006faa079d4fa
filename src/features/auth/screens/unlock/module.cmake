tw_module(tw_auth_unlock_screens DEPS tw_auth tw_auth_screens tw_core_ui tw_core_ui_widgets tw_core_i18n tw_core_log
          Qt6::Widgets)

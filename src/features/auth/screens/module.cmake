tw_module(tw_auth_screens DEPS tw_auth tw_core_ui tw_core_ui_widgets tw_core_i18n tw_core_log tw_core_async
          tw_core_config Qt6::Widgets Qt6::Concurrent)

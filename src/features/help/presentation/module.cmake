tw_module(tw_help_presentation DEPS tw_help_data tw_features_update tw_core_ui tw_core_ui_widgets tw_core_i18n tw_core_state
          tw_core_async tw_core_platform tw_core_config Qt6::Widgets)

tw_module(tw_features_maintenance DEPS tw_core_ui tw_core_remote_config_service tw_core_remote_config tw_core_timing tw_core_lifecycle tw_core_state
          tw_core_log tw_core_i18n Qt6::Widgets)

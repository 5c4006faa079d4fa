tw_module(tw_main DEPS tw_core_state tw_core_storage tw_core_store tw_core_secrets tw_core_log tw_core_config
          tw_core_i18n tw_core_ui tw_core_platform tw_core_net Qt6::Widgets)

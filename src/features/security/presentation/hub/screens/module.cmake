tw_module(tw_security_hub_screens DEPS tw_security_detail tw_security_hub tw_billing tw_core_ui tw_core_ui_widgets tw_core_i18n
          tw_core_lifecycle tw_core_log Qt6::Widgets Qt6::Concurrent)

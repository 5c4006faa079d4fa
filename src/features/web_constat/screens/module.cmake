tw_module(tw_web_constat_screens DEPS tw_web_constat_presentation tw_web_constat_data tw_security_notarise tw_sovereignty tw_core_ui
          tw_core_ui_card_list tw_core_ui_widgets tw_core_i18n tw_core_log tw_core_async tw_core_state Qt6::Widgets Qt6::Concurrent
          Qt6::WebEngineCore Qt6::WebEngineWidgets)

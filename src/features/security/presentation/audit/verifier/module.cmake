tw_module(tw_security_verifier DEPS tw_security_data tw_security_notarise tw_core_files tw_core_crypto tw_core_async
          tw_core_state tw_core_log tw_core_platform tw_core_ui tw_core_ui_widgets tw_core_i18n Qt6::Widgets Qt6::Concurrent)

tw_module(tw_sovereignty_screens DEPS tw_sovereignty_identity tw_sovereignty tw_core_ui tw_core_ui_widgets tw_core_i18n
          tw_core_crypto tw_core_state Qt6::Widgets Qt6::Concurrent)

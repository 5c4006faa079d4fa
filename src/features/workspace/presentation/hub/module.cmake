tw_module(tw_workspace_hub DEPS tw_workspace tw_workspace_presentation tw_core_ui tw_core_ui_card_list tw_core_ui_widgets
          tw_core_i18n tw_core_state tw_core_timing tw_core_async Qt6::Widgets)

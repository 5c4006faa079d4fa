tw_module(tw_workspace_presentation DEPS tw_workspace tw_workspace_details tw_shell tw_core_ui tw_core_ui_widgets tw_core_state
          tw_core_i18n Qt6::Widgets)

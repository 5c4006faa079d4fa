tw_module(tw_workspace_routes DEPS tw_workspace_vault tw_workspace tw_shell tw_core_ui tw_core_ui_widgets tw_core_state
          tw_core_log Qt6::Widgets)

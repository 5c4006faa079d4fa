tw_module(tw_workspace_presentation DEPS tw_workspace tw_workspace_admin tw_shell tw_core_ui Qt6::Widgets)

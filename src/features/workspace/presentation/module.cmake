tw_module(tw_workspace_presentation DEPS tw_workspace tw_workspace_vault tw_workspace_admin tw_workspace_details tw_core_ui
          tw_core_ui_widgets tw_core_i18n tw_core_state tw_core_log Qt6::Widgets)

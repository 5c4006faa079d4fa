tw_module(tw_workspace_admin DEPS tw_workspace tw_core_ui tw_core_ui_widgets tw_core_i18n tw_core_state tw_core_timing tw_core_firestore
          Qt6::Widgets)

tw_module(tw_workspace_vault DEPS tw_workspace tw_core_ui tw_core_ui_folder_picker tw_core_ui_widgets tw_core_state tw_core_i18n tw_core_firestore
          tw_core_firebase tw_core_async tw_core_log Qt6::Widgets)

tw_module(tw_core_ui_folder_picker DEPS tw_core_ui tw_core_ui_widgets Qt6::Widgets)

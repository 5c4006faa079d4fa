tw_module(tw_core_ui_card_list DEPS tw_core_ui Qt6::Widgets)

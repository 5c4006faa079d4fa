tw_module(tw_core_ui DEPS Qt6::Widgets)

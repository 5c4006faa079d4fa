tw_module(tw_core_lifecycle DEPS tw_core_state tw_core_log Qt6::Widgets Qt6::DBus)

tw_module(tw_core_state DEPS Qt6::Core tw_core_log)

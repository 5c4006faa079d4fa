tw_module(tw_core_log DEPS Qt6::Core)

tw_module(tw_core_timing DEPS Qt6::Core)

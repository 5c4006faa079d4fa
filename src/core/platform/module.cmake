tw_module(tw_core_platform DEPS Qt6::Core)

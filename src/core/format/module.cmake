tw_module(tw_core_format DEPS Qt6::Core)

tw_module(tw_core_config DEPS Qt6::Core)

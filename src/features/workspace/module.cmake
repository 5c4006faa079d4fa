tw_module(tw_workspace DEPS tw_core_crypto tw_core_log tw_core_state tw_sovereignty Qt6::Core)

tw_module(tw_core_review DEPS tw_core_storage tw_core_state tw_core_platform tw_core_log Qt6::Core)

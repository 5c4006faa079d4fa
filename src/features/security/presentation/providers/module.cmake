tw_module(tw_security_providers DEPS tw_security_data tw_billing tw_core_state tw_core_async tw_core_log Qt6::Core Qt6::Concurrent)

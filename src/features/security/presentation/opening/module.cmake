tw_module(tw_security_opening DEPS tw_security_proof tw_core_state Qt6::Widgets)

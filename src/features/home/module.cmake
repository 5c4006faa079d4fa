tw_module(tw_home DEPS tw_billing tw_core_format tw_identity_binding Qt6::Core)

tw_module(tw_security_pqc DEPS tw_core_pqc tw_core_bip39 tw_core_crypto tw_core_state tw_sovereignty Qt6::Core Qt6::Concurrent)

tw_module(tw_core_bip39 DEPS tw_core_crypto Qt6::Core)

tw_module(tw_sovereignty DEPS tw_core_bip39 tw_core_storage tw_core_state tw_core_async tw_core_log tw_core_crypto Qt6::Core Qt6::Concurrent)

tw_module(tw_sovereignty DEPS tw_core_bip39 tw_core_storage tw_core_state Qt6::Core)

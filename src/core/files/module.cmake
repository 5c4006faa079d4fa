tw_module(tw_core_files DEPS tw_core_crypto)

tw_module(tw_core_arweave DEPS Qt6::Core tw_core_config)

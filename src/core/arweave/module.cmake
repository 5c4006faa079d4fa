tw_module(tw_core_arweave DEPS Qt6::Core)

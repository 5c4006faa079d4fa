tw_module(tw_core_store DEPS tw_core_crypto tw_core_log Qt6::Core ZLIB::ZLIB)

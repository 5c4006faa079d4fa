tw_module(tw_core_pqc DEPS tw_core_crypto OpenSSL::Crypto)

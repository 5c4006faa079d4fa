tw_module(tw_core_crypto DEPS OpenSSL::Crypto PkgConfig::ARGON2 ZLIB::ZLIB)

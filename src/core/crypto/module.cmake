tw_module(tw_core_crypto SUBDIRS cipher hash kdf DEPS OpenSSL::Crypto PkgConfig::ARGON2 ZLIB::ZLIB)

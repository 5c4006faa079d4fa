# The encrypted archive format, ZIP codecs and writer, gateway replies.
tw_module(tw_security_archive DEPS tw_core_crypto tw_core_files tw_core_async Qt6::Core Qt6::Concurrent
          PkgConfig::LIBZIP ZLIB::ZLIB nlohmann_json::nlohmann_json)

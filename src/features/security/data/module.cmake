# The proof engine by family: records and their store, the archive (cipher,
# ZIP codecs, gateway replies), cloud backup and its metadata, notarisation.
tw_module(tw_security_data SUBDIRS records archive cloud notarise
          DEPS tw_core_crypto tw_core_bip39 tw_core_arweave tw_core_async tw_core_storage tw_core_log
          tw_file_management_data Qt6::Core Qt6::Concurrent PkgConfig::LIBZIP nlohmann_json::nlohmann_json
          tw_core_net tw_core_firebase tw_core_config tw_core_i18n tw_security_pqc ZLIB::ZLIB
          tw_core_firestore tw_sovereignty tw_core_files)

# Cloud backup of proofs and the metadata cipher of its documents.
tw_module(tw_security_cloud DEPS tw_security_records tw_core_crypto tw_core_bip39 tw_core_async tw_core_storage
          tw_core_state tw_core_log tw_core_i18n tw_core_firebase tw_core_firestore tw_sovereignty
          tw_file_management_data Qt6::Core Qt6::Concurrent nlohmann_json::nlohmann_json)

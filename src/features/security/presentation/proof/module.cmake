tw_module(tw_security_proof DEPS tw_security_data tw_security_pdf tw_security_assurance tw_pcap tw_core_pdf tw_core_net
          tw_core_firebase tw_core_firestore tw_core_files tw_core_crypto tw_core_async tw_core_i18n
          tw_core_notifications tw_core_arweave Qt6::Core Qt6::Concurrent nlohmann_json::nlohmann_json)

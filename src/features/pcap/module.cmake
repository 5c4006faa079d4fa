tw_module(tw_pcap DEPS tw_pcap_format tw_security_data tw_security_pqc tw_sovereignty tw_core_storage tw_core_crypto
          tw_core_pqc tw_core_async tw_core_state Qt6::Core nlohmann_json::nlohmann_json)

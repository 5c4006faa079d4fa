tw_module(tw_pcap_format DEPS tw_core_crypto)

# One line per fuzz target (see cmake/TarnwickFuzz.cmake).
tw_fuzz_target(box_file DEPS tw_core_store)
tw_fuzz_target(archive DEPS tw_security_data)
tw_fuzz_target(zip_decoder DEPS tw_security_data)
tw_fuzz_target(record_list DEPS tw_security_data)
tw_fuzz_target(firestore_value DEPS tw_core_firestore)
tw_fuzz_target(remote_config_reply DEPS tw_core_remote_config)
tw_fuzz_target(notarise_reply DEPS tw_security_data)
tw_fuzz_target(container_decoder DEPS tw_pcap_format)

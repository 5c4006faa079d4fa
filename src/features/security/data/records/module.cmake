# Proof records and their per-user list (`reading/`: the list's fast reader
# and the record's reading shared with the reference reader), identifiers,
# the proof password rule, time-stamp tokens.
tw_module(tw_security_records SUBDIRS reading
          DEPS tw_core_crypto tw_core_arweave tw_core_async tw_core_storage tw_core_log tw_file_management_data
          Qt6::Core OpenSSL::Crypto nlohmann_json::nlohmann_json)

tw_module(tw_attestation DEPS tw_core_net tw_core_config tw_core_async tw_core_state tw_core_storage
          Qt6::Core Qt6::Concurrent nlohmann_json::nlohmann_json)

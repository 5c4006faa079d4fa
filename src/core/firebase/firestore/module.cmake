tw_module(tw_core_firestore DEPS tw_core_firebase tw_core_net tw_core_config tw_core_crypto tw_core_log tw_core_state
          Qt6::Core nlohmann_json::nlohmann_json)

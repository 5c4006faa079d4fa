tw_module(tw_core_firebase_auth DEPS tw_core_firebase tw_core_secrets tw_core_net tw_core_config tw_core_log tw_core_platform
          nlohmann_json::nlohmann_json Qt6::Core)

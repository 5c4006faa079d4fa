tw_module(tw_core_remote_config DEPS tw_core_net tw_core_config tw_core_async tw_core_timing tw_core_log
          nlohmann_json::nlohmann_json Qt6::Core Qt6::Concurrent)

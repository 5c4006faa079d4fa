tw_module(tw_core_net DEPS tw_core_config tw_core_log tw_core_timing CURL::libcurl nlohmann_json::nlohmann_json)

tw_module(tw_security_hub_folders DEPS tw_security_hub_records tw_security_data tw_file_management_data tw_core_storage
          tw_core_timing tw_core_state tw_core_log Qt6::Core nlohmann_json::nlohmann_json)

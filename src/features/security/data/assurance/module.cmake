tw_module(tw_security_assurance DEPS tw_security_data tw_core_pdf nlohmann_json::nlohmann_json Qt6::Core)

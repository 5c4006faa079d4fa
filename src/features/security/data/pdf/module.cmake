tw_module(tw_security_pdf DEPS tw_core_pdf tw_core_async tw_core_crypto tw_security_records tw_security_assurance
          tw_security_pqc nlohmann_json::nlohmann_json Qt6::Gui Qt6::Concurrent)

tw_module(tw_workspace_details DEPS tw_workspace tw_security_proof tw_security_opening tw_security_pqc tw_security_data
          tw_core_ui tw_core_ui_widgets tw_core_state tw_core_net tw_core_files tw_core_crypto tw_core_async tw_core_i18n
          tw_core_arweave tw_core_firebase Qt6::Widgets Qt6::Concurrent nlohmann_json::nlohmann_json)

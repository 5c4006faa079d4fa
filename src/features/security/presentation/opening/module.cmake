tw_module(tw_security_opening DEPS tw_security_proof tw_security_notarise tw_pcap tw_core_ui tw_core_ui_widgets tw_core_state tw_core_log
          tw_core_platform tw_core_config tw_security_data Qt6::Widgets Qt6::Concurrent Qt6::Pdf Qt6::PdfWidgets)

tw_module(tw_security_audit DEPS tw_core_ui tw_core_ui_widgets tw_core_i18n tw_core_async tw_core_net tw_core_arweave
          tw_core_files tw_core_state tw_core_platform tw_core_storage tw_security_data tw_security_pqc
          tw_security_notarise tw_web_constat_data Qt6::Widgets Qt6::Concurrent Qt6::Pdf Qt6::PdfWidgets)

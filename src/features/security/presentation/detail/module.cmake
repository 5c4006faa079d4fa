# The detail screen over its operations on a proof (actions/), what it
# derives from a record and the folder list (rules/), and its shared pieces
# and folder picker (widgets/).
tw_module(tw_security_detail SUBDIRS actions rules widgets
          DEPS tw_security_opening tw_security_notarise tw_security_hub tw_security_hub_records
          tw_security_hub_folders tw_security_providers tw_security_widgets tw_security_assurance tw_security_pqc
          tw_security_pdf tw_security_data tw_file_management_presentation tw_workspace tw_billing tw_core_pdf
          tw_core_arweave tw_core_files tw_core_config tw_core_ui tw_core_ui_folder_picker tw_core_ui_widgets tw_core_i18n
          tw_core_log tw_core_async Qt6::Widgets Qt6::Concurrent Qt6::Pdf Qt6::PdfWidgets)

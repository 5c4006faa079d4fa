tw_module(tw_security_capture DEPS tw_security_notarise tw_attestation tw_file_management_data tw_core_ui
          tw_core_ui_widgets tw_core_i18n tw_core_log tw_core_platform tw_core_state Qt6::Widgets)

# The screen and its layouts over the archive list and its texts (list/) and
# each layout's controller with its unlock gate and synchronisation
# (controller/).
tw_module(tw_security_vault SUBDIRS list controller
          DEPS tw_file_management_presentation tw_security_providers tw_security_data tw_security_pqc tw_auth tw_auth_device
          tw_sovereignty tw_core_firestore tw_core_storage tw_core_ui tw_core_ui_widgets tw_core_i18n tw_core_log
          tw_core_async tw_core_state Qt6::Widgets Qt6::Concurrent)

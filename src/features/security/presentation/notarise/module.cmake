# The screen over its run state (flow/), its two layouts (layouts/), and what
# is laid over them (overlays/: the run's overlay, the result dialog).
tw_module(tw_security_notarise SUBDIRS flow layouts overlays
          DEPS tw_security_providers tw_security_data tw_security_pqc tw_billing tw_sovereignty
          tw_core_ui tw_core_ui_widgets tw_core_i18n tw_core_notifications tw_core_review tw_core_log tw_core_async
          tw_core_platform tw_core_state Qt6::Widgets Qt6::Concurrent)

tw_module(tw_core_ui_widgets SUBDIRS feedback layout DEPS tw_core_ui tw_core_timing tw_core_i18n Qt6::Widgets Qt6::Concurrent)

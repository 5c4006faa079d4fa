tw_module(tw_core_notifications DEPS tw_core_platform tw_core_i18n tw_core_log Qt6::Gui)

tw_module(tw_core_i18n DEPS Qt6::Core tw_core_platform)

tw_module(tw_core_i18n DEPS Qt6::Gui tw_core_platform)

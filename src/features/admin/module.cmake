tw_module(tw_admin DEPS tw_core_format tw_core_config tw_core_crypto tw_core_state Qt6::Core Qt6::Gui)

tw_module(tw_core_firebase DEPS Qt6::Core)

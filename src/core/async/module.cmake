tw_module(tw_core_async DEPS Qt6::Core Qt6::Concurrent)

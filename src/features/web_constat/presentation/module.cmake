tw_module(tw_web_constat_presentation DEPS tw_web_constat_data tw_auth tw_sovereignty tw_core_state tw_core_async
          tw_core_i18n tw_core_log tw_core_crypto Qt6::Core Qt6::Concurrent)

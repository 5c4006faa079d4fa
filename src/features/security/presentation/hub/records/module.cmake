tw_module(tw_security_hub_records DEPS tw_security_data tw_core_timing tw_core_async tw_core_log tw_core_i18n Qt6::Core
          Qt6::Concurrent)

tw_module(tw_features_onboarding DEPS tw_auth tw_core_state tw_core_secrets tw_core_async tw_core_log Qt6::Core)

# The session and the services behind it, the SMS second factor, and the
# failures both report.
tw_module(tw_auth SUBDIRS session mfa failures
          DEPS tw_core_firebase_auth tw_core_net tw_core_config tw_core_log tw_core_i18n tw_core_async
          tw_core_state tw_core_storage tw_core_secrets tw_core_platform tw_sovereignty
          nlohmann_json::nlohmann_json Qt6::Widgets Qt6::Concurrent)

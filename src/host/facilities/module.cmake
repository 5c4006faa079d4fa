tw_module(tw_host_facilities DEPS tw_core_platform tw_core_secrets tw_core_firebase_auth tw_auth_device
          tw_core_notifications_dbus Qt6::Widgets)
target_compile_definitions(tw_host_facilities PRIVATE TARNWICK_VERSION="${PROJECT_VERSION}"
                           TARNWICK_BUILD_NUMBER="${TARNWICK_BUILD_NUMBER}")

tw_module(tw_auth_screens DEPS tw_auth tw_core_ui tw_core_ui_widgets tw_core_i18n tw_core_log tw_core_async
          tw_core_config ${TW_PHONENUMBER_LIBRARY} Qt6::Widgets Qt6::Concurrent)
target_include_directories(tw_auth_screens PRIVATE ${TW_PHONENUMBER_INCLUDE})

find_library(TW_PAM_LIBRARY pam)
find_path(TW_PAM_INCLUDE security/pam_appl.h)
tw_module(tw_auth DEPS tw_core_firebase_auth tw_core_net tw_core_config tw_core_log tw_core_i18n tw_core_async
          tw_core_state tw_core_storage tw_core_secrets tw_core_platform tw_sovereignty
          nlohmann_json::nlohmann_json Qt6::Widgets Qt6::Concurrent)
# Device-owner authentication checks the account's password through PAM; a
# build without PAM reports the facility unavailable.
if(TW_PAM_LIBRARY AND TW_PAM_INCLUDE)
  target_link_libraries(tw_auth PUBLIC ${TW_PAM_LIBRARY})
  target_include_directories(tw_auth PRIVATE ${TW_PAM_INCLUDE})
  target_compile_definitions(tw_auth PRIVATE TW_HAVE_PAM=1)
endif()

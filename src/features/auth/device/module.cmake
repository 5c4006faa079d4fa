find_library(TW_PAM_LIBRARY pam)
find_path(TW_PAM_INCLUDE security/pam_appl.h)
tw_module(tw_auth_device DEPS tw_core_platform Qt6::Widgets Qt6::Concurrent)
# The device owner's password is checked through PAM; a build without PAM
# registers the facility as unavailable.
if(TW_PAM_LIBRARY AND TW_PAM_INCLUDE)
  target_link_libraries(tw_auth_device PUBLIC ${TW_PAM_LIBRARY})
  target_include_directories(tw_auth_device PRIVATE ${TW_PAM_INCLUDE})
  target_compile_definitions(tw_auth_device PRIVATE TW_HAVE_PAM=1)
endif()

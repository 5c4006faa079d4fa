tw_test(tw_core_remote_config_tests LABELS config
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RemoteConfigTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RemoteConfigTestSupport.h
  DEPS tw_core_remote_config_service tw_core_remote_config tw_core_timing tw_core_net tw_test_standin)

# Start-up's remote configuration step against the stand-in.
tw_test(tw_startup_remote_config_tests LABELS config
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupRemoteConfigTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RemoteConfigTestSupport.h
  DEPS tw_main tw_core_remote_config_service tw_test_standin)

tw_test(tw_features_update_tests LABELS config
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateGateTest.cpp
  DEPS tw_features_update tw_core_remote_config_service tw_core_remote_config)

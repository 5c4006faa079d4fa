tw_test(tw_features_maintenance_tests LABELS config
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MaintenanceTest.cpp
  DEPS tw_features_maintenance tw_core_remote_config_service tw_core_remote_config tw_core_timing tw_core_net
       tw_test_standin)

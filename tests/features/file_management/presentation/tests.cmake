tw_test(tw_cloud_sync_tests LABELS sync
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CloudSyncTest.cpp
  DEPS tw_file_management_presentation tw_security_hub tw_core_store tw_core_crypto tw_test_standin)
tw_test(tw_two_accounts_tests LABELS sync
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TwoAccountsTest.cpp
  DEPS tw_file_management_presentation tw_security_hub tw_security_notarise tw_security_vault tw_billing tw_auth
       tw_web_constat_presentation
       tw_core_store tw_core_crypto tw_test_standin Qt6::Test)

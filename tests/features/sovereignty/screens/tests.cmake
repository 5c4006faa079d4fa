tw_test(tw_identity_screens_tests LABELS identity
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IdentityScreensTest.cpp
  DEPS tw_sovereignty_screens tw_main_gate tw_core_store tw_core_crypto tw_test_standin Qt6::Test)

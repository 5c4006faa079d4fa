tw_test(tw_identity_tests LABELS identity
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IdentityFlowsTest.cpp
  DEPS tw_sovereignty_identity tw_core_store tw_core_crypto tw_test_standin)

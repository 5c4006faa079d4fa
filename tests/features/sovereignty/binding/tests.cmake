tw_test(tw_identity_binding_tests LABELS identity
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IdentityTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/IdentityBindingServiceTest.cpp
  DEPS tw_identity_binding tw_core_crypto tw_test_standin)

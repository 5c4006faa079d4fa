tw_test(tw_core_firebase_auth_tests LABELS session
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RestFirebaseAuthTest.cpp
  DEPS tw_core_firebase_auth tw_core_net tw_core_secrets tw_test_standin)

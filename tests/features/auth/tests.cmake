tw_test(tw_auth_tests LABELS session
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/AuthRepositoryTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SessionProvidersTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AuthControllerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LocalAuthTest.cpp
  DEPS tw_auth tw_auth_device tw_core_store tw_core_crypto tw_test_standin)
tw_test(tw_mfa_tests LABELS mfa
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/MfaTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/MfaServiceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/screens/MfaScreensTest.cpp
  DEPS tw_auth tw_auth_screens tw_test_standin Qt6::Test)
tw_test(tw_signin_tests LABELS signin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/MfaTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/screens/SignInTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/screens/signin/SignInScreensTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/screens/EnrollmentScreenTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/screens/unlock/UnlockScreenTest.cpp
  DEPS tw_auth tw_auth_screens tw_auth_signin_screens tw_auth_unlock_screens tw_core_store tw_core_crypto
       tw_test_standin Qt6::Test)

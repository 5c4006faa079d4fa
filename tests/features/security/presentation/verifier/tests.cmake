tw_test(tw_security_verifier_tests LABELS verifier
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/VerifierFixture.h
                ${CMAKE_CURRENT_LIST_DIR}/HashVerifierStateTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/HashVerifierScreenTest.cpp
        DEPS tw_security_verifier Qt6::Test)

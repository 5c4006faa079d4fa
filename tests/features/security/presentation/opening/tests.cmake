tw_test(tw_proof_opening_screens_tests LABELS open_proof
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProofOpeningScreensTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ProgressDialogTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ProofOpeningFixture.h
        DEPS tw_security_opening tw_core_store tw_test_standin Qt6::Test)

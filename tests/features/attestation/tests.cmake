tw_test(tw_attestation_tests LABELS assurance
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/NonceSourceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/CaptureSessionTest.cpp
        DEPS tw_attestation tw_core_store tw_core_crypto tw_test_standin)

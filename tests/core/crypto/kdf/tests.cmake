tw_test(tw_core_crypto_kdf_tests LABELS pqc crypto
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/KdfTest.cpp
        DEPS tw_core_crypto)

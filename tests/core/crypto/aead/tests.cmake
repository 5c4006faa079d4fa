tw_test(tw_core_crypto_aead_kdf_tests LABELS archive crypto
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/AeadKdfTest.cpp
        DEPS tw_core_crypto)

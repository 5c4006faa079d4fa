tw_test(tw_standin_proofs_tests LABELS notarise peers
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/StandinProofsTest.cpp
                ${PROJECT_SOURCE_DIR}/tests/features/security/data/notarise/NotariseSupport.cpp
        DEPS tw_test_standin tw_core_pqc tw_core_crypto tw_core_net OpenSSL::Crypto)

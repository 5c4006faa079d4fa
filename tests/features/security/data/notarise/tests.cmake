tw_test(tw_notarise_tests LABELS notarise
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ZipWriterTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotariseTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotariseSupport.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotariseSupport.h
        DEPS tw_security_notarisation tw_core_store tw_test_standin OpenSSL::Crypto)
tw_test(tw_large_evidence_tests LABELS large TIMEOUT 1800
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/LargeEvidenceTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotariseSupport.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotariseSupport.h
        DEPS tw_security_notarisation tw_core_store tw_test_standin OpenSSL::Crypto)

tw_test(tw_notarise_tests LABELS notarise
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/zip_writer_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/notarise_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotariseSupport.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotariseSupport.h
        DEPS tw_security_data tw_core_store tw_test_standin OpenSSL::Crypto)
tw_test(tw_large_evidence_tests LABELS large TIMEOUT 1800
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/large_evidence_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotariseSupport.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotariseSupport.h
        DEPS tw_security_data tw_core_store tw_test_standin OpenSSL::Crypto)

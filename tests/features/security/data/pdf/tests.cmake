tw_test(tw_proof_pdf_tests LABELS pdf
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProofPdfFormatTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ProofPdfBuilderTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ProofPdfDocumentTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ProofPdfSupport.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ProofPdfSupport.h
        DEPS tw_security_pdf tw_pcap tw_test_standin)

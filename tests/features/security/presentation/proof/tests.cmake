tw_test(tw_open_proof_tests LABELS open_proof
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/OpenProofTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ArchiveReplyTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/CertificateRunTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/OpenProofFixture.h
        DEPS tw_security_proof tw_core_store tw_test_standin Qt6::Test ZLIB::ZLIB
        ENV TW_PYTHON3=/usr/bin/python3
            TW_PCAP_READER=${PROJECT_SOURCE_DIR}/tests/features/pcap/independent_reader.py)

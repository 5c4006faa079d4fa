# The deterministic CBOR encoder and decoder, on their own.
tw_test(tw_cbor_tests LABELS container
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/CborTest.cpp
        DEPS tw_pcap_format)

# The proof container: its parts, the export service against the stand-in, an
# independent reader (Debian's python3-cbor2) and the fuzz target's seeds.
tw_test(tw_pcap_tests LABELS container
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/PcapContainerTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/PcapExportTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ContainerDecoderSeedsTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ProofSharedReadsTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/PcapTestSupport.cpp
                ${CMAKE_CURRENT_LIST_DIR}/PcapTestSupport.h
                ${PROJECT_SOURCE_DIR}/tests/fuzz/targets/container_decoder_fuzz.cpp
                ${PROJECT_SOURCE_DIR}/tests/features/security/data/notarise/NotariseSupport.cpp
                ${PROJECT_SOURCE_DIR}/tests/features/security/data/notarise/NotariseSupport.h
        DEPS tw_pcap tw_core_store tw_test_standin OpenSSL::Crypto
        ENV TW_PYTHON3=/usr/bin/python3
            TW_PCAP_READER=${CMAKE_CURRENT_LIST_DIR}/independent_reader.py
            TW_FUZZ_CORPUS_DIR=${PROJECT_SOURCE_DIR}/tests/fuzz/corpus)

tw_test(tw_security_data_tests LABELS archive
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ArchiveFormatTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ZipEnvelopeTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/IdentifiersTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotarisationModelTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/LocalNotarisationStoreTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/HardwareSealTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/FixturesTest.cpp
        DEPS tw_security_records tw_security_archive tw_security_notarisation tw_core_store)

tw_test(tw_record_list_reader_tests LABELS store archive
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordListReaderTest.cpp
        DEPS tw_security_records)
if(TARGET tw_record_list_reader_tests)
  target_compile_definitions(tw_record_list_reader_tests PRIVATE
    TW_RECORD_LIST_CORPUS="${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/record_list")
endif()

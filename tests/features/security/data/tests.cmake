tw_test(tw_security_data_tests LABELS archive
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_format_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/zip_envelope_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/identifiers_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/notarisation_model_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/local_notarisation_store_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/hardware_seal_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/fixtures_test.cpp
        DEPS tw_security_data tw_core_store)

tw_test(tw_record_list_reader_tests LABELS store archive
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_list_reader_test.cpp
        DEPS tw_security_data)
if(TARGET tw_record_list_reader_tests)
  target_compile_definitions(tw_record_list_reader_tests PRIVATE
    TW_RECORD_LIST_CORPUS="${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/record_list")
endif()

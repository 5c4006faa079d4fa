tw_test(tw_security_data_tests LABELS archive
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_format_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/zip_envelope_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/identifiers_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/notarisation_model_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/local_notarisation_store_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/hardware_seal_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/fixtures_test.cpp
        DEPS tw_security_data tw_core_store)

tw_test(tw_file_management_data_tests LABELS archive
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_directory_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/location_service_test.cpp
        DEPS tw_file_management_data)

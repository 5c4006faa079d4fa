tw_test(tw_file_management_data_tests LABELS archive
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalDirectoryTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/LocationServiceTest.cpp
        DEPS tw_file_management_data)

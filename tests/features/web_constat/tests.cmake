tw_test(tw_capture_tests LABELS capture
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/constat_model_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/constat_zip_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/constat_list_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/environment_audit_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/constat_sealing_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ConstatTestSupport.h
        DEPS tw_web_constat_data tw_core_store tw_test_standin)

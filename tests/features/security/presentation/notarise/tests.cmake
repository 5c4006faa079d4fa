tw_test(tw_notarise_ui_tests LABELS notarise_ui
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/NotariseUiFixture.h
                ${CMAKE_CURRENT_LIST_DIR}/new_notarisation_flow_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/new_notarisation_screen_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/notarise_from_screen_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/certified_capture_test.cpp
        DEPS tw_security_notarise tw_security_capture tw_core_store tw_test_standin Qt6::Test)

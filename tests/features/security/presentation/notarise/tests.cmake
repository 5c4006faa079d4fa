tw_test(tw_notarise_ui_tests LABELS notarise_ui
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/NotariseUiFixture.h
                ${CMAKE_CURRENT_LIST_DIR}/NewNotarisationFlowTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NewNotarisationScreenTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotariseFromScreenTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/CertifiedCaptureTest.cpp
        DEPS tw_security_notarise tw_security_capture tw_core_store tw_test_standin Qt6::Test)

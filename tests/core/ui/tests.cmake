tw_test(tw_core_ui_tests LABELS startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/UiShellTest.cpp DEPS tw_core_ui)

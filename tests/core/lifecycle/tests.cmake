tw_test(tw_core_lifecycle_tests LABELS gate SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppLifecycleTest.cpp DEPS tw_core_lifecycle)

tw_test(tw_core_timing_tests LABELS config SOURCES ${CMAKE_CURRENT_LIST_DIR}/ClockTest.cpp DEPS tw_core_timing)

tw_test(tw_main_gate_tests LABELS gate
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GateTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/GateDecisionTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AuthCheckerTest.cpp
  DEPS tw_main_gate)

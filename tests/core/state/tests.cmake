tw_test(tw_core_state_tests LABELS startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProviderContainerTest.cpp DEPS tw_core_state)

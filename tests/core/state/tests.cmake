tw_test(tw_core_state_tests LABELS startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProviderContainerTest.cpp DEPS tw_core_state)
tw_test(tw_core_async_value_tests LABELS gate SOURCES ${CMAKE_CURRENT_LIST_DIR}/AsyncValueTest.cpp DEPS tw_core_state)

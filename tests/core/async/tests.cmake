tw_test(tw_core_async_tests LABELS lifetime SOURCES ${CMAKE_CURRENT_LIST_DIR}/ContinuationTest.cpp ${CMAKE_CURRENT_LIST_DIR}/BackgroundTest.cpp DEPS tw_core_async Qt6::Test)

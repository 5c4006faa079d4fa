tw_test(tw_startup_tests LABELS startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ErrorScreenTest.cpp ${CMAKE_CURRENT_LIST_DIR}/CrashHooksTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/KeyStoreWipeTest.cpp DEPS tw_main)

tw_test(tw_home_tests LABELS home
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/HomeFiguresTest.cpp ${CMAKE_CURRENT_LIST_DIR}/HomeScreenTest.cpp
        DEPS tw_home tw_home_screens tw_shell Qt6::Test)

tw_test(tw_help_data_tests LABELS help
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/FaqRepositoryTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/SupportReportTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/SupportServiceTest.cpp
        DEPS tw_help_data tw_test_standin Qt6::Test)
tw_test(tw_help_screens_tests LABELS help
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/screens/HelpScreensTest.cpp
        DEPS tw_help_presentation tw_shell tw_test_standin Qt6::Test)

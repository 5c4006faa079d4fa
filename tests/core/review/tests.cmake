tw_test(tw_core_review_tests LABELS config SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReviewPromptTest.cpp
        DEPS tw_core_review tw_core_log)

tw_test(tw_assurance_display_tests LABELS assurance
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/AssuranceDisplayTest.cpp
        DEPS tw_security_assurance)

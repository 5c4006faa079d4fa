tw_test(tw_assurance_badge_tests LABELS assurance
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/AssuranceLevelBadgeTest.cpp
        DEPS tw_security_widgets)

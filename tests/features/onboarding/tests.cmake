tw_test(tw_features_onboarding_tests LABELS gate home SOURCES ${CMAKE_CURRENT_LIST_DIR}/OnboardingCompletedTest.cpp
        DEPS tw_features_onboarding)
tw_test(tw_onboarding_screen_tests LABELS home SOURCES ${CMAKE_CURRENT_LIST_DIR}/OnboardingScreenTest.cpp
        DEPS tw_onboarding_screens tw_features_onboarding Qt6::Test)

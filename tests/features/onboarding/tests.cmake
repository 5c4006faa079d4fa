tw_test(tw_features_onboarding_tests LABELS gate SOURCES ${CMAKE_CURRENT_LIST_DIR}/OnboardingCompletedTest.cpp
        DEPS tw_features_onboarding)

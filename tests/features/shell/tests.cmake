tw_test(tw_shell_tests LABELS gate
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopSidebarTest.cpp
  DEPS tw_shell tw_home_screens tw_onboarding_screens Qt6::Test)

tw_test(tw_workspace_ui_tests LABELS workspace_ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceHubScreensTest.cpp
  DEPS tw_workspace_hub tw_workspace_presentation tw_core_timing Qt6::Test)
tw_test(tw_workspace_ui_road_tests LABELS workspace_ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceScreensRoadTest.cpp
  DEPS tw_workspace_hub tw_workspace_presentation tw_core_firestore tw_test_standin Qt6::Test)

tw_test(tw_workspace_admin_ui_tests LABELS workspace_ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceAdminScreenTest.cpp
  DEPS tw_workspace_admin tw_workspace_presentation Qt6::Test)
tw_test(tw_workspace_admin_flow_tests LABELS workspace_ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../WorkspaceTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceAdminFlowTest.cpp
  DEPS tw_workspace_admin tw_core_firestore tw_test_standin Qt6::Test)

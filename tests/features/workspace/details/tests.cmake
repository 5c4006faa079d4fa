tw_test(tw_workspace_details_download_tests LABELS workspace_vault
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceProofDownloadTest.cpp
          ${PROJECT_SOURCE_DIR}/tests/features/security/presentation/proof/OpenProofFixture.h
  DEPS tw_workspace_details tw_security_proof tw_core_store tw_test_standin Qt6::Test)
tw_test(tw_workspace_details_tests LABELS workspace_vault
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceProofEntriesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WorkspaceProofSheetTest.cpp
  DEPS tw_workspace_details tw_workspace_presentation tw_core_ui_widgets Qt6::Test)

tw_test(tw_workspace_vault_rules_tests LABELS workspace_vault
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceVaultRulesTest.cpp
  DEPS tw_workspace_vault)
tw_test(tw_workspace_vault_deletion_tests LABELS workspace_vault
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../WorkspaceTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceFolderDeletionTest.cpp
  DEPS tw_workspace tw_core_firestore tw_test_standin)
tw_test(tw_workspace_vault_screen_tests LABELS workspace_vault
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceVaultScreenTest.cpp
  DEPS tw_workspace_vault Qt6::Test)
tw_test(tw_workspace_vault_live_tests LABELS workspace_vault
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../WorkspaceTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceVaultLiveTest.cpp
  DEPS tw_workspace_vault tw_workspace tw_core_firestore tw_test_standin Qt6::Test)

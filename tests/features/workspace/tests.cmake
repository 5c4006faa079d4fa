tw_test(tw_workspace_crypto_tests LABELS workspace
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceCryptoServiceTest.cpp
  DEPS tw_workspace tw_core_crypto)
tw_test(tw_workspace_models_tests LABELS workspace
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceModelsTest.cpp
  DEPS tw_workspace tw_core_crypto)
tw_test(tw_workspace_repository_tests LABELS workspace
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceRepositoryTest.cpp
  DEPS tw_workspace tw_core_firestore tw_test_standin)
tw_test(tw_workspace_rules_tests LABELS workspace
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceRulesTest.cpp
  DEPS tw_workspace tw_core_firestore tw_test_standin)
tw_test(tw_workspace_listeners_tests LABELS workspace
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceListenersTest.cpp
  DEPS tw_workspace tw_core_firestore tw_test_standin)
tw_test(tw_workspace_state_tests LABELS workspace_state
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceStateTest.cpp
  DEPS tw_workspace tw_core_firestore tw_test_standin)
tw_test(tw_workspace_rotation_tests LABELS workspace_state
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceTestSupport.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceRotationTest.cpp
  DEPS tw_workspace tw_core_firestore tw_test_standin)

tw_test(tw_core_firestore_tests LABELS cloud
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FirestoreValueTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FirestoreRestTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FirestoreListenerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FirestoreStandinTest.cpp
  DEPS tw_core_firestore tw_test_standin)

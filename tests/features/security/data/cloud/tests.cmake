tw_test(tw_security_cloud_tests LABELS cloud
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MetadataCryptoTest.cpp ${CMAKE_CURRENT_LIST_DIR}/CloudDocumentsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ProofBackupTest.cpp
  DEPS tw_security_cloud tw_core_store tw_core_firestore tw_test_standin PkgConfig::ARGON2)

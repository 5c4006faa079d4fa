tw_test(secure_storage_test LABELS store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SecureStorageTest.cpp
  DEPS tw_core_storage)

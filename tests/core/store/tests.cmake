tw_test(encrypted_box_test LABELS store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EncryptedBoxTest.cpp
  DEPS tw_core_store ZLIB::ZLIB)

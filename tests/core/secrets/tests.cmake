# Against the session's real key store (the test script provides one).
tw_test(keychain_secret_store_test LABELS store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeychainSecretStoreTest.cpp
  DEPS tw_core_secrets)
# With no session bus at all: every call must fail, never fall back to a file.
tw_test(keychain_unavailable_test LABELS store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeychainUnavailableTest.cpp
  DEPS tw_core_secrets
  ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tarnwick-no-bus")

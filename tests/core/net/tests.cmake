tw_test(tw_core_net_tests LABELS peers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpClientTest.cpp ${CMAKE_CURRENT_LIST_DIR}/BackendRequestTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppCheckHelperTest.cpp ${CMAKE_CURRENT_LIST_DIR}/BackendSettingsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/NetTestSupport.h
  DEPS tw_core_net tw_core_crypto tw_test_standin OpenSSL::SSL OpenSSL::Crypto)

# Every kind of call against a flooding, silent or dripping peer.
tw_test(tw_hostile_peer_tests LABELS peers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostileHttpTest.cpp
  DEPS tw_core_net tw_core_firestore tw_attestation)

# Three gibibytes over loopback: about a second.
tw_test(tw_large_download_tests LABELS peers SOURCES ${CMAKE_CURRENT_LIST_DIR}/LargeDownloadTest.cpp DEPS tw_core_net)

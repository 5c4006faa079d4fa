tw_test(tw_core_state_tests LABELS startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProviderContainerTest.cpp DEPS tw_core_state)
if(TARGET tw_core_storage AND TARGET tw_core_store)
  tw_test(tw_core_storage_providers_tests LABELS startup
          SOURCES ${CMAKE_CURRENT_LIST_DIR}/StorageProvidersTest.cpp DEPS tw_core_state tw_core_storage tw_core_store)
endif()

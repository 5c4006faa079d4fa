tw_test(tw_security_vault_tests LABELS vault
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/VaultFixture.h
                ${CMAKE_CURRENT_LIST_DIR}/VaultLogicTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/VaultScreenTest.cpp
        DEPS tw_security_vault tw_core_store Qt6::Test)

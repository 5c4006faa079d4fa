tw_test(tw_security_vault_tests LABELS vault
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/VaultFixture.h
                ${CMAKE_CURRENT_LIST_DIR}/vault_logic_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/vault_screen_test.cpp
        DEPS tw_security_vault tw_core_store Qt6::Test)

tw_test(tw_security_providers_tests LABELS notarise
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalNotarisationsTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/CreditCostTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/NotarisationBudgetTest.cpp
        DEPS tw_security_providers tw_core_store)

tw_test(tw_security_providers_tests LABELS notarise
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_notarisations_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/credit_cost_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/notarisation_budget_test.cpp
        DEPS tw_security_providers tw_core_store)

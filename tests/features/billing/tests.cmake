tw_test(tw_billing_tests LABELS billing
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/billing_info_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/billing_service_test.cpp
        DEPS tw_billing tw_test_standin Qt6::Test)

tw_test(tw_billing_tests LABELS billing
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/BillingInfoTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/BillingServiceTest.cpp
        DEPS tw_billing tw_test_standin Qt6::Test)
tw_test(tw_billing_ui_tests LABELS billing_ui
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/BillingFormatTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ui/BillingScreenTest.cpp
        DEPS tw_billing_screens tw_referral_screens tw_test_standin Qt6::Test)

tw_test(tw_billing_tests LABELS billing
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/billing_info_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/billing_service_test.cpp
        DEPS tw_billing tw_test_standin Qt6::Test)
tw_test(tw_billing_ui_tests LABELS billing_ui
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/billing_format_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ui/billing_screen_test.cpp
        DEPS tw_billing_screens tw_referral_screens tw_test_standin Qt6::Test)

tw_test(tw_security_detail_rules_tests LABELS detail
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/DetailRulesTest.cpp
        DEPS tw_security_detail Qt6::Test)
tw_test(tw_security_detail_screen_tests LABELS detail
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/DetailScreenTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/../notarise/NotariseUiFixture.h
                ${CMAKE_CURRENT_LIST_DIR}/../../data/pdf/ProofPdfSupport.cpp
        DEPS tw_security_detail tw_security_hub_screens tw_core_store tw_test_standin Qt6::Test)

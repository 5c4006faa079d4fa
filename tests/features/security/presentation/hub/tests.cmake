tw_test(tw_security_hub_tests LABELS hub
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/hub_rules_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/hub_model_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/HubFixture.h
        DEPS tw_security_hub tw_core_store)
tw_test(tw_security_hub_screens_tests LABELS hub
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/screens/hub_screens_test.cpp ${CMAKE_CURRENT_LIST_DIR}/HubFixture.h
        DEPS tw_security_hub_screens tw_core_store Qt6::Test)

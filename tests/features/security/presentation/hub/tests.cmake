tw_test(tw_security_hub_tests LABELS hub
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/HubRulesTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/HubModelTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/HubFixture.h
        DEPS tw_security_hub tw_core_store)
tw_test(tw_security_hub_screens_tests LABELS hub
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/screens/HubScreensTest.cpp ${CMAKE_CURRENT_LIST_DIR}/HubFixture.h
                ${CMAKE_CURRENT_LIST_DIR}/screens/HubScreenFixture.h
        DEPS tw_security_hub_screens tw_core_store Qt6::Test)

tw_test(tw_core_security_tests LABELS config SOURCES ${CMAKE_CURRENT_LIST_DIR}/CompromisedDeviceTest.cpp
        DEPS tw_core_security)

tw_test(tw_security_pqc_tests LABELS pqc
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/PqcServiceTest.cpp
        DEPS tw_security_pqc tw_sovereignty tw_core_storage tw_core_store tw_core_state)

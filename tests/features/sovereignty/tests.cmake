tw_test(tw_sovereignty_tests LABELS pqc
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/SovereignIdentityServiceTest.cpp
        DEPS tw_sovereignty tw_core_storage tw_core_store tw_core_state)

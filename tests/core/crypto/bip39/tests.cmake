tw_test(tw_core_bip39_tests LABELS pqc crypto
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/Bip39Test.cpp
        DEPS tw_core_bip39)

tw_test(tw_core_pqc_tests LABELS pqc crypto
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/MlDsa87Test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ShakeTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/Dilithium5Test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/PqcRobustnessTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/PqcVectors.h
        DEPS tw_core_pqc)

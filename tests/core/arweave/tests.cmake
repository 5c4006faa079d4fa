tw_test(tw_core_arweave_tests LABELS archive audit config
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ArweaveGatewayTest.cpp
        DEPS tw_core_arweave tw_core_config)

tw_test(tw_security_audit_tests LABELS audit
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/AuditFixture.h
                ${CMAKE_CURRENT_LIST_DIR}/AuditTablesTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/AuditGatewayTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/AuditHostileArchiveTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/AuditScreenTest.cpp
        DEPS tw_security_audit tw_test_standin ZLIB::ZLIB Qt6::Test)
tw_test(tw_security_audit_large_tests LABELS large
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/AuditFixture.h
                ${CMAKE_CURRENT_LIST_DIR}/AuditLargeEntryTest.cpp
        DEPS tw_security_audit tw_test_standin ZLIB::ZLIB Qt6::Test)

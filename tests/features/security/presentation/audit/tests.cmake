tw_test(tw_security_audit_tests LABELS audit
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/AuditFixture.h
                ${CMAKE_CURRENT_LIST_DIR}/audit_tables_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/audit_gateway_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/audit_hostile_archive_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/audit_screen_test.cpp
        DEPS tw_security_audit tw_test_standin ZLIB::ZLIB Qt6::Test)
tw_test(tw_security_audit_large_tests LABELS large
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/AuditFixture.h
                ${CMAKE_CURRENT_LIST_DIR}/audit_large_entry_test.cpp
        DEPS tw_security_audit tw_test_standin ZLIB::ZLIB Qt6::Test)

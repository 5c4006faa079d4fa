tw_test(tw_capture_tests LABELS capture
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConstatModelTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ConstatZipTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ConstatListTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/EnvironmentAuditTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ConstatSealingTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ConstatTestSupport.h
        DEPS tw_web_constat_data tw_core_store tw_test_standin)

tw_test(tw_capture_ui_tests LABELS capture_ui
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/presentation/CaptureStateTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/presentation/CaptureScreensTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/presentation/CapturePagesTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/presentation/CaptureUiTestSupport.h
        DEPS tw_web_constat_screens tw_web_constat_presentation tw_test_standin Qt6::Test)

tw_test(tw_capture_detail_tests LABELS capture_detail
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConstatVerificationTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ArchiveReplyMembersTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/presentation/CaptureDetailScreenTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ConstatTestSupport.h
        DEPS tw_web_constat_screens tw_web_constat_presentation tw_web_constat_data tw_core_store tw_test_standin
             Qt6::Test)

tw_test(tw_capture_pdf_tests LABELS capture_pdf
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConstatPdfTest.cpp
                ${PROJECT_SOURCE_DIR}/tests/features/security/data/pdf/ProofPdfSupport.cpp
                ${PROJECT_SOURCE_DIR}/tests/features/security/data/pdf/ProofPdfSupport.h
        DEPS tw_web_constat_data tw_test_standin)

tw_test(tw_capture_tests LABELS capture
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/constat_model_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/constat_zip_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/constat_list_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/environment_audit_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/constat_sealing_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ConstatTestSupport.h
        DEPS tw_web_constat_data tw_core_store tw_test_standin)

tw_test(tw_capture_ui_tests LABELS capture_ui
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/presentation/capture_state_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/presentation/capture_screens_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/presentation/capture_pages_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/presentation/CaptureUiTestSupport.h
        DEPS tw_web_constat_screens tw_web_constat_presentation tw_test_standin Qt6::Test)

tw_test(tw_capture_detail_tests LABELS capture_detail
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/constat_verification_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/archive_reply_members_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/presentation/capture_detail_screen_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/ConstatTestSupport.h
        DEPS tw_web_constat_screens tw_web_constat_presentation tw_web_constat_data tw_core_store tw_test_standin
             Qt6::Test)

tw_test(tw_capture_pdf_tests LABELS capture_pdf
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/constat_pdf_test.cpp
                ${PROJECT_SOURCE_DIR}/tests/features/security/data/pdf/ProofPdfSupport.cpp
                ${PROJECT_SOURCE_DIR}/tests/features/security/data/pdf/ProofPdfSupport.h
        DEPS tw_web_constat_data tw_test_standin)

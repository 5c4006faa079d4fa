tw_test(tw_core_pdf_tests LABELS assurance
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/PdfStringsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PdfTextLayoutTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/PdfResourcesTest.cpp
        DEPS tw_core_pdf)
if(TARGET tw_core_pdf_tests)
  target_compile_definitions(tw_core_pdf_tests PRIVATE TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
tw_test(tw_core_pdf_layout_tests LABELS pdf
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/PdfLayoutTest.cpp
        DEPS tw_core_pdf)

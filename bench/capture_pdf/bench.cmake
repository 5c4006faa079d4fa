add_executable(capture_pdf_bench ${CMAKE_CURRENT_LIST_DIR}/capture_pdf_bench.cpp)
target_compile_options(capture_pdf_bench PRIVATE ${TW_WARNINGS})
target_link_libraries(capture_pdf_bench PRIVATE tw_web_constat_data benchmark::benchmark Qt6::Widgets)

add_executable(proof_pdf_bench ${CMAKE_CURRENT_LIST_DIR}/proof_pdf_bench.cpp)
target_compile_options(proof_pdf_bench PRIVATE ${TW_WARNINGS})
target_link_libraries(proof_pdf_bench PRIVATE tw_security_pdf benchmark::benchmark Qt6::Gui)

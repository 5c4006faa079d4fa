add_executable(notarise_bench ${CMAKE_CURRENT_LIST_DIR}/notarise_bench.cpp)
target_compile_options(notarise_bench PRIVATE ${TW_WARNINGS})
target_link_libraries(notarise_bench PRIVATE tw_security_data tw_core_store benchmark::benchmark OpenSSL::Crypto
                                             ZLIB::ZLIB Qt6::Core)
target_compile_definitions(notarise_bench PRIVATE TW_STANDIN_EXE="$<TARGET_FILE:tarnwick_standin>")
add_dependencies(notarise_bench tarnwick_standin)

add_executable(evidence_bench ${CMAKE_CURRENT_LIST_DIR}/evidence_bench.cpp)
target_compile_options(evidence_bench PRIVATE ${TW_WARNINGS})
target_link_libraries(evidence_bench PRIVATE tw_security_data tw_core_store tw_core_files OpenSSL::Crypto Qt6::Core)
target_compile_definitions(evidence_bench PRIVATE TW_STANDIN_EXE="$<TARGET_FILE:tarnwick_standin>")
add_dependencies(evidence_bench tarnwick_standin)

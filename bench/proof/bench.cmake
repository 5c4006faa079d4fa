add_executable(proof_open_bench ${CMAKE_CURRENT_LIST_DIR}/proof_open_bench.cpp)
target_compile_options(proof_open_bench PRIVATE ${TW_WARNINGS})
target_link_libraries(proof_open_bench PRIVATE tw_security_proof tw_security_data tw_core_store tw_core_files
                                               OpenSSL::Crypto Qt6::Core)
target_compile_definitions(proof_open_bench PRIVATE TW_STANDIN_EXE="$<TARGET_FILE:tarnwick_standin>")
add_dependencies(proof_open_bench tarnwick_standin)

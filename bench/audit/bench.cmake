add_executable(audit_bench ${CMAKE_CURRENT_LIST_DIR}/audit_bench.cpp)
target_compile_options(audit_bench PRIVATE ${TW_WARNINGS})
target_link_libraries(audit_bench PRIVATE tw_security_audit tw_security_data tw_core_store tw_core_files
                                          OpenSSL::Crypto Qt6::Core)
target_compile_definitions(audit_bench PRIVATE TW_STANDIN_EXE="$<TARGET_FILE:tarnwick_standin>")
add_dependencies(audit_bench tarnwick_standin)

add_executable(hash_verifier_bench ${CMAKE_CURRENT_LIST_DIR}/hash_verifier_bench.cpp)
target_compile_options(hash_verifier_bench PRIVATE ${TW_WARNINGS})
target_link_libraries(hash_verifier_bench PRIVATE tw_security_verifier Qt6::Widgets)

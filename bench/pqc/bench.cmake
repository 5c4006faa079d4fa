add_executable(tw_pqc_bench ${CMAKE_CURRENT_LIST_DIR}/PqcBench.cpp)
target_compile_options(tw_pqc_bench PRIVATE ${TW_WARNINGS})
target_link_libraries(tw_pqc_bench PRIVATE tw_core_pqc benchmark::benchmark benchmark::benchmark_main)

add_executable(vault_bench ${CMAKE_CURRENT_LIST_DIR}/vault_bench.cpp)
target_compile_options(vault_bench PRIVATE ${TW_WARNINGS})
target_link_libraries(vault_bench PRIVATE tw_security_vault tw_core_store benchmark::benchmark Qt6::Widgets Qt6::Test)

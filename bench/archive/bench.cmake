add_executable(archive_bench ${CMAKE_CURRENT_LIST_DIR}/archive_bench.cpp)
target_compile_options(archive_bench PRIVATE ${TW_WARNINGS})
target_link_libraries(archive_bench PRIVATE tw_security_data benchmark::benchmark OpenSSL::Crypto Qt6::Core)

add_executable(hub_bench ${CMAKE_CURRENT_LIST_DIR}/hub_bench.cpp)
target_link_libraries(hub_bench PRIVATE tw_security_hub tw_core_store benchmark::benchmark Qt6::Core)

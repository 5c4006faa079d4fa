add_executable(notarise_ui_bench ${CMAKE_CURRENT_LIST_DIR}/notarise_ui_bench.cpp)
target_compile_options(notarise_ui_bench PRIVATE ${TW_WARNINGS})
target_link_libraries(notarise_ui_bench PRIVATE tw_security_notarise tw_core_store benchmark::benchmark Qt6::Widgets)

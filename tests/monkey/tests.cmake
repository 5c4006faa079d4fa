# The random walk over the real window: the built host and library, a driver
# the host loads in test builds, the stand-in. Run in the sanitizer build,
# where a use after free or a leak ends it with a report.
if(TARGET tarnwick AND TARNWICK_SANITIZE)
  add_library(tarnwick_monkey_driver SHARED ${CMAKE_CURRENT_LIST_DIR}/MonkeyDriver.cpp)
  target_include_directories(tarnwick_monkey_driver PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(tarnwick_monkey_driver PRIVATE ${TW_WARNINGS})
  target_compile_definitions(tarnwick_monkey_driver PRIVATE QT_NO_KEYWORDS)
  target_link_libraries(tarnwick_monkey_driver PRIVATE tarnwick_app Qt6::Widgets Qt6::Concurrent Qt6::Test nlohmann_json::nlohmann_json)
  add_test(NAME tw_monkey_walk
           COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/monkey_walk.sh" "$<TARGET_FILE:tarnwick>"
                   "$<TARGET_FILE:tarnwick_monkey_driver>" "$<TARGET_FILE:tarnwick_standin>"
                   "${PROJECT_BINARY_DIR}/monkey")
  # The walk's length comes from TW_MONKEY_SECONDS at run time; the script
  # bounds itself, so CTest's own limit stays out of the way.
  set_tests_properties(tw_monkey_walk PROPERTIES LABELS monkey TIMEOUT 86400
                       ENVIRONMENT "${TW_SANITIZER_ENV}")
endif()

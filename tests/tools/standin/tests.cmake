# Starting the stand-in from a test: a small library of its own, so the shared
# test main does not depend on the stand-in program.
if(NOT TARGET tw_test_standin)
  add_library(tw_test_standin STATIC "${PROJECT_SOURCE_DIR}/tests/support/StandinProcess.cpp"
                                     "${PROJECT_SOURCE_DIR}/tests/support/StandinProcess.h")
  target_compile_options(tw_test_standin PRIVATE ${TW_WARNINGS})
  target_link_libraries(tw_test_standin PUBLIC tw_test_main PkgConfig::HTTPLIB Qt6::Core)
  target_compile_definitions(tw_test_standin PRIVATE TW_STANDIN_EXE="$<TARGET_FILE:tarnwick_standin>")
  add_dependencies(tw_test_standin tarnwick_standin)
endif()

tw_test(tw_standin_tests LABELS peers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StandinTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StandinPartsTest.cpp
  DEPS tw_test_standin tw_standin_core)

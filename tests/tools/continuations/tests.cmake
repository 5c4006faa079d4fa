# No continuation bound through Qt's own then(context, …) comes back.
add_test(NAME tw_continuation_check COMMAND "${PROJECT_SOURCE_DIR}/scripts/check_continuations.sh")
add_test(NAME tw_continuation_check_planted COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/planted_test.sh")
set_tests_properties(tw_continuation_check tw_continuation_check_planted PROPERTIES LABELS lifetime)

tw_test(tw_diagnostic_logger_tests LABELS startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiagnosticLoggerTest.cpp DEPS tw_core_log)
tw_test(tw_uncaught_errors_tests LABELS startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/UncaughtErrorsTest.cpp DEPS tw_core_log)

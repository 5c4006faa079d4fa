tw_test(tw_translator_tests LABELS startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/TranslatorTest.cpp DEPS tw_core_i18n Qt6::Widgets)
if(TARGET tw_translator_tests)
  target_compile_definitions(tw_translator_tests PRIVATE TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

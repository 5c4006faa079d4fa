tw_test(tw_translator_tests LABELS startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/TranslatorTest.cpp DEPS tw_core_i18n
        ENV "TW_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

tw_test(tw_core_ui_tests LABELS startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/UiShellTest.cpp DEPS tw_core_ui)
tw_test(tw_copy_feedback_tests LABELS mfa SOURCES ${CMAKE_CURRENT_LIST_DIR}/widgets/CopyWithFeedbackTest.cpp
        DEPS tw_core_ui_widgets Qt6::Test)
tw_test(tw_colour_picker_tests LABELS gate SOURCES ${CMAKE_CURRENT_LIST_DIR}/widgets/ViverovColorPickerTest.cpp
        DEPS tw_core_ui_widgets Qt6::Test)
tw_test(tw_modal_card_tests LABELS lifetime SOURCES ${CMAKE_CURRENT_LIST_DIR}/widgets/ModalCardTest.cpp
        DEPS tw_core_ui_widgets Qt6::Test)

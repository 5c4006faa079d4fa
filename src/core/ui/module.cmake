tw_module(tw_core_ui DEPS Qt6::Widgets)

# The interface faces (Inter for every text, Fira Code for console lines) come
# from Debian's packages (scripts/setup.sh) and are embedded at build time, so
# the application does not depend on the fonts installed where it runs. Only
# the weights the style sheet asks for; their licences sit beside them.
set(_tw_ui_font_files
    "opentype/inter/Inter-Regular.otf"
    "opentype/inter/Inter-SemiBold.otf"
    "opentype/inter/Inter-Bold.otf"
    "truetype/firacode/FiraCode-Regular.ttf")
set(_tw_ui_qrc "<RCC>\n  <qresource prefix=\"/assets/fonts/ui\">\n")
foreach(_f IN LISTS _tw_ui_font_files)
  set(_path "/usr/share/fonts/${_f}")
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR "interface font ${_path} is missing: run scripts/setup.sh (fonts-inter, fonts-firacode)")
  endif()
  get_filename_component(_name "${_f}" NAME)
  string(APPEND _tw_ui_qrc "    <file alias=\"${_name}\" compression-algorithm=\"none\">${_path}</file>\n")
endforeach()
foreach(_pkg fonts-inter fonts-firacode)
  set(_path "/usr/share/doc/${_pkg}/copyright")
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR "licence file ${_path} is missing: run scripts/setup.sh")
  endif()
  string(APPEND _tw_ui_qrc "    <file alias=\"LICENSE-${_pkg}.txt\">${_path}</file>\n")
endforeach()
string(APPEND _tw_ui_qrc "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/ui_fonts.qrc" CONTENT "${_tw_ui_qrc}")
qt_add_big_resources(_tw_ui_font_objects "${CMAKE_BINARY_DIR}/generated/ui_fonts.qrc")
target_sources(tw_core_ui PRIVATE ${_tw_ui_font_objects})

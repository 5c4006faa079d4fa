tw_module(tw_core_pdf DEPS Qt6::Gui tw_core_i18n tw_core_async nlohmann_json::nlohmann_json)

# The PDF faces come from Debian's Noto packages (scripts/setup.sh) and are
# embedded at build time under the asset paths the code reads
# (:/assets/fonts/pdf/<file>), with the packages' licence files beside them.
set(_tw_pdf_font_files
    "truetype/noto/NotoSans-Regular.ttf"
    "truetype/noto/NotoSans-Bold.ttf"
    "truetype/noto/NotoSansArabic-Regular.ttf"
    "truetype/noto/NotoSansArabic-Bold.ttf"
    "opentype/noto/NotoSansCJK-Regular.ttc"
    # Stands in for Courier: Qt's PDF writer embeds TrueType faces only.
    "truetype/dejavu/DejaVuSansMono.ttf")
set(_tw_pdf_qrc "<RCC>\n  <qresource prefix=\"/assets/fonts/pdf\">\n")
foreach(_f IN LISTS _tw_pdf_font_files)
  set(_path "/usr/share/fonts/${_f}")
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR "PDF font ${_path} is missing: run scripts/setup.sh (fonts-noto-core, fonts-noto-cjk, fonts-dejavu-core)")
  endif()
  get_filename_component(_name "${_f}" NAME)
  # Faces are stored uncompressed so they are read without a copy.
  string(APPEND _tw_pdf_qrc "    <file alias=\"${_name}\" compression-algorithm=\"none\">${_path}</file>\n")
endforeach()
foreach(_pkg fonts-noto-core fonts-noto-cjk fonts-dejavu-core)
  set(_path "/usr/share/doc/${_pkg}/copyright")
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR "licence file ${_path} is missing: run scripts/setup.sh")
  endif()
  string(APPEND _tw_pdf_qrc "    <file alias=\"LICENSE-${_pkg}.txt\">${_path}</file>\n")
endforeach()
string(APPEND _tw_pdf_qrc "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/pdf_fonts.qrc" CONTENT "${_tw_pdf_qrc}")
# Some 20 MiB of faces: compiled straight to an object, not through C++.
qt_add_big_resources(_tw_pdf_font_objects "${CMAKE_BINARY_DIR}/generated/pdf_fonts.qrc")
target_sources(tw_core_pdf PRIVATE ${_tw_pdf_font_objects})

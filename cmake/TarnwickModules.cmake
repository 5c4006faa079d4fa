# Every folder of src/ that holds code is one static module, declared by a
# `module.cmake` beside its sources. The application library links them all,
# tests link only the modules they exercise, so one module's build never
# waits on another's unrelated code.

set(TW_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

option(TARNWICK_STRICT "Fail the configuration on a test whose sources are missing" OFF)

define_property(GLOBAL PROPERTY TW_MODULES BRIEF_DOCS "modules of the application library" FULL_DOCS "-")

# tw_module(<name> [SUBDIRS <folders>...] [DEPS <targets>...])
# Sources: the .cpp/.h/.qrc files of the folder holding the calling
# module.cmake, and of the SUBDIRS named: families of files that share the
# module without a library of their own.
function(tw_module name)
  cmake_parse_arguments(M "" "" "DEPS;SUBDIRS" ${ARGN})
  set(_globs "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h" "${CMAKE_CURRENT_LIST_DIR}/*.qrc")
  foreach(_d IN LISTS M_SUBDIRS)
    list(APPEND _globs "${CMAKE_CURRENT_LIST_DIR}/${_d}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/${_d}/*.h")
  endforeach()
  file(GLOB _src CONFIGURE_DEPENDS ${_globs})
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${TW_WARNINGS})
  target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY TW_MODULES ${name})
endfunction()

# tw_test(<name> LABELS <labels>... SOURCES <files>... [DEPS <targets>...] [ENV <VAR=value>...])
# One test executable, run by CTest under its area labels.
function(tw_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABELS;SOURCES;DEPS;ENV" ${ARGN})
  if(TARNWICK_SANITIZE)
    foreach(_l IN LISTS T_LABELS)
      if(_l IN_LIST TW_SANITIZE_SKIPPED_LABELS)
        return()
      endif()
    endforeach()
  endif()
  # Several people share one work tree; a test whose files are still being
  # written is skipped locally. The test script builds strictly.
  foreach(_s IN LISTS T_SOURCES)
    if(NOT EXISTS "${_s}")
      if(TARNWICK_STRICT)
        message(SEND_ERROR "test ${name}: missing source ${_s}")
      else()
        message(WARNING "test ${name} skipped: missing source ${_s}")
        return()
      endif()
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${TW_WARNINGS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE tw_test_main ${T_DEPS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TW_VECTORS_DIR=${PROJECT_SOURCE_DIR}/tests/vectors;TW_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures;TW_BINARY_DIR=${PROJECT_BINARY_DIR};${TW_SANITIZER_ENV};${T_ENV}")
endfunction()

# The sanitizers' settings for every test of the sanitizer build (and the
# programs it starts): a report fails the test, UBSan stops at its first.
# The host and the library it loads both hold the log module by design, so
# the one-definition check would report its globals twice.
if(TARNWICK_SANITIZE)
  set(TW_SANITIZER_ENV
      "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_odr_violation=0"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")
else()
  set(TW_SANITIZER_ENV "")
endif()

# tw_embed_fonts(<target> <resource name> <prefix> FILES <paths under /usr/share/fonts>... PACKAGES <debian packages>...)
# Embeds faces installed by Debian's font packages (scripts/setup.sh) in the
# target's resources under <prefix>, each package's licence beside them as
# LICENSE-<package>.txt; registered in code with Q_INIT_RESOURCE(<name>).
function(tw_embed_fonts target name prefix)
  cmake_parse_arguments(E "" "" "FILES;PACKAGES" ${ARGN})
  set(_qrc "<RCC>\n  <qresource prefix=\"${prefix}\">\n")
  foreach(_f IN LISTS E_FILES)
    set(_path "/usr/share/fonts/${_f}")
    if(NOT EXISTS "${_path}")
      message(FATAL_ERROR "font ${_path} is missing: run scripts/setup.sh (${E_PACKAGES})")
    endif()
    get_filename_component(_name "${_f}" NAME)
    # Faces are stored uncompressed so they are read without a copy.
    string(APPEND _qrc "    <file alias=\"${_name}\" compression-algorithm=\"none\">${_path}</file>\n")
  endforeach()
  foreach(_pkg IN LISTS E_PACKAGES)
    set(_path "/usr/share/doc/${_pkg}/copyright")
    if(NOT EXISTS "${_path}")
      message(FATAL_ERROR "licence file ${_path} is missing: run scripts/setup.sh")
    endif()
    string(APPEND _qrc "    <file alias=\"LICENSE-${_pkg}.txt\">${_path}</file>\n")
  endforeach()
  string(APPEND _qrc "  </qresource>\n</RCC>\n")
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/${name}.qrc" CONTENT "${_qrc}")
  # Megabytes of faces: compiled straight to an object, not through C++.
  qt_add_big_resources(_objects "${CMAKE_BINARY_DIR}/generated/${name}.qrc")
  target_sources(${target} PRIVATE ${_objects})
endfunction()

# libFuzzer targets. Each is tests/fuzz/targets/<name>_fuzz.cpp defining
# LLVMFuzzerTestOneInput, with its seeds in tests/fuzz/corpus/<name>/ and the
# inputs that once failed in tests/fuzz/regressions/<name>/, registered by one
# line in tests/fuzz/targets.cmake:  tw_fuzz_target(<name> DEPS <modules>...)
#
# The same line means two things:
# - in the fuzz build (TARNWICK_FUZZ_BUILD, clang, its own folder), where
#   every module is compiled with coverage and sanitizers, it makes the
#   libFuzzer program <name>_fuzz;
# - in the ordinary build, it makes a test replaying every kept input through
#   the same entry function (label fuzz), and a test that runs the fuzz
#   build's program for a few seconds (label fuzz; the fuzz build itself is a
#   test step run before it, see scripts/fuzz.sh).

set(TW_FUZZ_SOURCE_DIR "${PROJECT_SOURCE_DIR}/tests/fuzz")
set(TW_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                  -fno-omit-frame-pointer)
# How long each target runs under CTest.
set(TARNWICK_FUZZ_SECONDS 10 CACHE STRING "Seconds each fuzz target runs under CTest")

function(tw_fuzz_target name)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  set(_source "${TW_FUZZ_SOURCE_DIR}/targets/${name}_fuzz.cpp")
  if(TARNWICK_FUZZ_BUILD)
    add_executable(${name}_fuzz "${_source}")
    target_compile_options(${name}_fuzz PRIVATE ${TW_WARNINGS})
    target_include_directories(${name}_fuzz PRIVATE "${PROJECT_SOURCE_DIR}/src" "${TW_FUZZ_SOURCE_DIR}")
    target_link_libraries(${name}_fuzz PRIVATE ${F_DEPS})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    add_dependencies(tw_fuzz_targets ${name}_fuzz)
    return()
  endif()

  tw_test(${name}_fuzz_replay LABELS fuzz
          SOURCES "${_source}" "${TW_FUZZ_SOURCE_DIR}/support/ReplayTest.cpp"
          DEPS ${F_DEPS})
  if(NOT TARGET ${name}_fuzz_replay)
    return()
  endif()
  target_include_directories(${name}_fuzz_replay PRIVATE "${TW_FUZZ_SOURCE_DIR}")
  target_compile_definitions(${name}_fuzz_replay PRIVATE
    TW_FUZZ_CORPUS_DIR="${TW_FUZZ_SOURCE_DIR}/corpus/${name}"
    TW_FUZZ_REGRESSIONS_DIR="${TW_FUZZ_SOURCE_DIR}/regressions/${name}")

  if(TW_FUZZ_RUNNABLE)
    add_test(NAME ${name}_fuzz
             COMMAND "${PROJECT_SOURCE_DIR}/scripts/fuzz.sh" run ${name} ${TARNWICK_FUZZ_SECONDS})
    set_tests_properties(${name}_fuzz PROPERTIES
      LABELS fuzz
      FIXTURES_REQUIRED tw_fuzz_build
      TIMEOUT 300
      ENVIRONMENT "TW_FUZZ_BUILD_DIR=${TW_FUZZ_BUILD_DIR};TW_FUZZ_FROM_CTEST=1;QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# The ordinary build's step that configures and builds the fuzz build.
function(tw_fuzz_build_step)
  find_program(TW_CLANGXX clang++-16)
  find_program(TW_CLANG clang-16)
  if(NOT TW_CLANGXX OR NOT TW_CLANG)
    if(TARNWICK_STRICT)
      message(SEND_ERROR "clang-16 is needed for the fuzz targets: run scripts/setup.sh")
    else()
      message(WARNING "clang-16 not found: the fuzz targets only replay their kept inputs")
    endif()
    set(TW_FUZZ_RUNNABLE OFF PARENT_SCOPE)
    return()
  endif()
  set(TW_FUZZ_BUILD_DIR "${PROJECT_BINARY_DIR}/fuzz" PARENT_SCOPE)
  add_test(NAME fuzz_build COMMAND "${PROJECT_SOURCE_DIR}/scripts/fuzz.sh" build)
  set_tests_properties(fuzz_build PROPERTIES
    LABELS fuzz
    FIXTURES_SETUP tw_fuzz_build
    TIMEOUT 1800
    ENVIRONMENT "TW_FUZZ_BUILD_DIR=${PROJECT_BINARY_DIR}/fuzz")
  set(TW_FUZZ_RUNNABLE ON PARENT_SCOPE)
endfunction()

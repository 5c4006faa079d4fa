# Fuzz targets in the ordinary build: their kept inputs replayed, and the
# clang fuzz build run for a few seconds per target.
if(TARNWICK_SANITIZE)
  return()
endif()
include("${PROJECT_SOURCE_DIR}/cmake/TarnwickFuzz.cmake")
tw_fuzz_build_step()
include("${CMAKE_CURRENT_LIST_DIR}/targets.cmake")

tw_module(tw_core_config DEPS Qt6::Core)

# Backend origin used when the deployment's .env sets no ZEP_BACKEND_URL: an HTTPS origin without path.
set(TARNWICK_DEFAULT_BACKEND_URL "https://api.tarnwick.example" CACHE STRING "Default backend origin (https, no path)")
if(NOT TARNWICK_DEFAULT_BACKEND_URL MATCHES "^https://[^/]+$")
  message(FATAL_ERROR "TARNWICK_DEFAULT_BACKEND_URL must be an https origin without path")
endif()
target_compile_definitions(tw_core_config PRIVATE TW_DEFAULT_BACKEND_URL="${TARNWICK_DEFAULT_BACKEND_URL}")

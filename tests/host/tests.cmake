tw_test(tw_host_facilities_tests LABELS startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/FacilitiesTest.cpp
        DEPS tw_host_facilities)

# The built host, run as a user would on a machine without a display.
if(TARGET tarnwick)
  add_test(NAME tw_host_blackbox
           COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/host_blackbox.sh" "$<TARGET_FILE:tarnwick>")
  set_tests_properties(tw_host_blackbox PROPERTIES LABELS startup TIMEOUT 240)
endif()

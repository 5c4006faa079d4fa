# The end-to-end road: the built host and library, driven from inside the
# process by a driver the host loads in test builds, against the stand-in.
if(TARGET tarnwick AND NOT TARNWICK_SANITIZE)
  add_library(tarnwick_e2e_driver SHARED ${CMAKE_CURRENT_LIST_DIR}/E2eDriver.cpp)
  target_include_directories(tarnwick_e2e_driver PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(tarnwick_e2e_driver PRIVATE ${TW_WARNINGS})
  target_compile_definitions(tarnwick_e2e_driver PRIVATE QT_NO_KEYWORDS
                             TW_PCAP_READER="${PROJECT_SOURCE_DIR}/tests/features/pcap/independent_reader.py")
  # Linked against the library itself, so the driver reads the running
  # application's providers rather than copies of its modules.
  target_link_libraries(tarnwick_e2e_driver PRIVATE tarnwick_app Qt6::Widgets Qt6::Test Qt6::WebEngineWidgets
                        nlohmann_json::nlohmann_json)
  add_test(NAME tw_e2e_road
           COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/e2e_road.sh" "$<TARGET_FILE:tarnwick>"
                   "$<TARGET_FILE:tarnwick_e2e_driver>" "$<TARGET_FILE:tarnwick_standin>")
  set_tests_properties(tw_e2e_road PROPERTIES LABELS e2e TIMEOUT 600)
endif()

# Qt Positioning is found here, as only this module needs it; GLOBAL makes
# its target visible to the tests that link this module.
find_package(Qt6 REQUIRED COMPONENTS Positioning GLOBAL)
tw_module(tw_file_management_data DEPS Qt6::Core Qt6::Positioning nlohmann_json::nlohmann_json)

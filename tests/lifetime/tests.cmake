# Real screens opened and closed while their work ends, thousands of times,
# meant for the sanitizer build; one program per area so they run side by
# side. TW_LIFETIME_SCALE (percent) runs more or fewer rounds, TW_LIFETIME_SEED
# replays the closing moments of a run.
set(_d ${CMAKE_CURRENT_LIST_DIR})
tw_test(tw_lifetime_gate_tests LABELS lifetime TIMEOUT 600
        SOURCES ${_d}/StressSupport.h ${_d}/GateStressTest.cpp DEPS tw_main_gate Qt6::Test)
tw_test(tw_lifetime_vault_tests LABELS lifetime TIMEOUT 600
        SOURCES ${_d}/StressSupport.h ${_d}/VaultStressTest.cpp DEPS tw_security_vault tw_core_store Qt6::Test)
tw_test(tw_lifetime_hub_tests LABELS lifetime TIMEOUT 600
        SOURCES ${_d}/StressSupport.h ${_d}/HubStressTest.cpp DEPS tw_security_hub_screens tw_core_store Qt6::Test)
tw_test(tw_lifetime_detail_tests LABELS lifetime TIMEOUT 600
        SOURCES ${_d}/StressSupport.h ${_d}/DetailStressTest.cpp
        DEPS tw_security_opening tw_core_store tw_test_standin Qt6::Test)
tw_test(tw_lifetime_notarise_tests LABELS lifetime TIMEOUT 600
        SOURCES ${_d}/StressSupport.h ${_d}/NotariseStressTest.cpp
        DEPS tw_security_notarise tw_core_store tw_test_standin Qt6::Test)
tw_test(tw_lifetime_signout_tests LABELS lifetime TIMEOUT 600
        SOURCES ${_d}/StressSupport.h ${_d}/SignOutStressTest.cpp
        DEPS tw_file_management_presentation tw_core_store tw_core_crypto tw_test_standin Qt6::Test)
tw_test(tw_lifetime_capture_detail_tests LABELS lifetime TIMEOUT 600
        SOURCES ${_d}/StressSupport.h ${_d}/CaptureDetailStressTest.cpp DEPS tw_web_constat_screens Qt6::Test)
tw_test(tw_lifetime_workspace_details_tests LABELS lifetime TIMEOUT 600
        SOURCES ${_d}/StressSupport.h ${_d}/WorkspaceDetailsStressTest.cpp
        DEPS tw_workspace_details Qt6::Test)

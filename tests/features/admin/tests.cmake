tw_test(tw_admin_tests LABELS admin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AdminAccessTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AdminUsersTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AdminDashboardScreenTest.cpp
  DEPS tw_admin tw_admin_screens tw_shell Qt6::Test)

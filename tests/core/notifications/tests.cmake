tw_test(tw_core_notifications_tests LABELS config
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NotificationServiceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FreedesktopNotificationsTest.cpp
  DEPS tw_core_notifications tw_core_notifications_dbus Qt6::DBus)

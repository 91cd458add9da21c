# Application core: constants, folders, logging, settings, families, setlists.
tolvo_add_test(test_app_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/core_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/app/families_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/app/local_ip_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/app/logging_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/app/settings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/app/setlists_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/app/xml_store_test.cpp
  LIBS tolvo_core)

tolvo_add_test(test_app_application
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/tolvo_application_test.cpp
  LIBS tolvo_app)

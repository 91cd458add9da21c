# Application core: constants, folders, logging, settings, families, setlists.
tolvo_add_test(test_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/core_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/core/families_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/core/local_ip_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/core/logging_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/core/settings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/core/setlists_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/core/xml_store_test.cpp
  LIBS tolvo_core)

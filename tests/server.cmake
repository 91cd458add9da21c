# The lyrics web server: JSON answers and remote commands, the HTTP API and
# its robustness on a free port, and the server reading a real router.
tolvo_add_test(test_server_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server/json_writer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/server/lyric_state_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/server/remote_commands_test.cpp
  LIBS tolvo_server)

tolvo_add_test(test_server_http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server/http_api_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/server/http_robustness_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/server/http_crowd_test.cpp
  LIBS tolvo_server)

# Joining: the page's addresses and their QR code, read back by zbarimg.
tolvo_add_test(test_server_join
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server/join_test.cpp
  LIBS tolvo_server)

# The page announced by name: a private Avahi daemon in namespaces of the
# test's own answers avahi-browse (skipped where none can run).
tolvo_add_test(test_server_zeroconf
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server/zeroconf_test.cpp
  LIBS tolvo_server
  WRAPPER ${CMAKE_CURRENT_LIST_DIR}/server/in_avahi_namespace.sh)

tolvo_add_test(test_server_router
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server/router_source_test.cpp
  LIBS tolvo_server)

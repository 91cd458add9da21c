tolvo_add_test(test_lyrics_server_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lyrics/server_json_writer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lyrics/server_lyric_state_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lyrics/server_remote_commands_test.cpp
  LIBS tolvo_lyrics_server)

tolvo_add_test(test_lyrics_server_http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lyrics/server_http_api_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lyrics/server_http_robustness_test.cpp
  LIBS tolvo_lyrics_server)

tolvo_add_test(test_lyrics_server_router
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lyrics/server_router_test.cpp
  LIBS tolvo_lyrics_router)

# Raw request bytes through the lyrics server's request path and query readers.
tolvo_add_fuzz_target(lyric_server
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server/fuzz_lyric_server.cpp
  LIBS tolvo_server)

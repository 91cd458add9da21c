# Tempo sync with other gear: Tolvo as a peer of an Ableton Link session,
# and the song tempo it publishes. A library of its own, so that Link's
# headers (and the asio they bring) stay out of the engine's other files.
add_library(tolvo_sync STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sync/link_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync/link_session.h
  ${CMAKE_CURRENT_LIST_DIR}/sync/song_tempo.cpp
)
target_include_directories(tolvo_sync PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_sync
  PUBLIC tolvo_midi tolvo_core Qt6::Core
  PRIVATE Ableton::Link Threads::Threads tolvo_warnings)

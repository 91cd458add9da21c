# Lyric and chord extraction, chord transposition and the lyrics engine:
# pure data over the timed message list, no Qt.
add_library(tolvo_lyrics STATIC
  ${CMAKE_CURRENT_LIST_DIR}/lyric_extraction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lyrics_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chord_transpose.cpp
  ${CMAKE_CURRENT_LIST_DIR}/musical_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/beat_grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chord_detection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lyrics_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/song_preparation.cpp
)
target_include_directories(tolvo_lyrics PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_lyrics PUBLIC tolvo_midi PRIVATE tolvo_warnings)

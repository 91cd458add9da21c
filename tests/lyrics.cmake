# Lyric and chord extraction, chord transposition, the lyrics engine.
tolvo_add_test(test_lyrics
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lyrics/lyric_extraction_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lyrics/lyrics_engine_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lyrics/chords_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lyrics/chord_transpose_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lyrics/chord_detection_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lyrics/lyrics_summary_test.cpp
  LIBS tolvo_lyrics)

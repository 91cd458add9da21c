# The MIDI file loader: strict reader, repair and fallback tiers, VLQ helpers
# and the song-length estimate.
add_library(tolvo_loader STATIC
  ${CMAKE_CURRENT_LIST_DIR}/file_bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keysig_repair.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prefault.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smf_fallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smf_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/song_length.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlq.cpp
)
target_include_directories(tolvo_loader PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_loader PUBLIC tolvo_midi_base PRIVATE tolvo_warnings)

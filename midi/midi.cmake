# The song file: the message model, the strict reader with its repair and
# fallback tiers, VLQ helpers, the song-length estimate, the timed message
# list and the output-port interface every sink implements.
add_library(tolvo_midi STATIC
  ${CMAKE_CURRENT_LIST_DIR}/beat_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parsed_midi_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timed_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keysig_repair.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prefault.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heap_reuse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smf_fallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smf_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/song_length.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlq.cpp
)
target_include_directories(tolvo_midi PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_midi PRIVATE tolvo_warnings)

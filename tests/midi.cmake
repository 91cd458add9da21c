# The song file: message model, timed messages, the strict reader, the
# repair and fallback tiers, song length.
tolvo_add_test(test_midi
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/midi/midi_message_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/midi/timed_messages_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/midi/beat_clock_test.cpp
  LIBS tolvo_midi)

tolvo_add_test(test_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/midi/tolerant_keys_env.cpp
          ${CMAKE_CURRENT_LIST_DIR}/midi/vlq_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/midi/smf_reader_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/midi/keysig_repair_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/midi/smf_fallback_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/midi/midi_loader_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/midi/song_length_test.cpp
  LIBS tolvo_midi)

# Without the tolerant key-signature rule, which cannot be taken back once a
# process has installed it.
tolvo_add_test(test_loader_strict_keys
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/midi/strict_key_signature_test.cpp
  LIBS tolvo_midi)

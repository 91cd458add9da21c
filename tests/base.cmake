tolvo_add_test(test_midi_base
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/midi/midi_message_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/midi/timed_messages_test.cpp
  LIBS tolvo_midi_base)

# The message model and the timed message list, shared by every area.
add_library(tolvo_midi_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/midi_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parsed_midi_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timed_messages.cpp
)
target_include_directories(tolvo_midi_base PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_midi_base PRIVATE tolvo_warnings)

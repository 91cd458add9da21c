# The router (also known as tolvo_router): ports, the output path and event
# pump, song playback, the live mix, the control surface and the song's
# lyric state.
add_library(tolvo_router STATIC
  ${CMAKE_CURRENT_LIST_DIR}/midi_router.h
  ${CMAKE_CURRENT_LIST_DIR}/midi_router_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_router_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_router_playback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_router_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_router_mixing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_router_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_router_lyrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/playback_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/rtmidi_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/rtmidi_output_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/rtmidi_input_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/multi_out_port.cpp
)
target_include_directories(tolvo_router PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_router
  PUBLIC tolvo_midi_base tolvo_loader tolvo_core tolvo_lyrics_model tolvo_synth
         PkgConfig::RTMIDI Qt6::Core Threads::Threads
  PRIVATE tolvo_warnings)

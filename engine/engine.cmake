# The playback engine: MidiRouter (also known as tolvo_router) with its ports
# and output path, event pump, song playback, live mix, control surface and
# the song's lyric state; the playback clock and the event queue.
add_library(tolvo_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/midi_router.h
  ${CMAKE_CURRENT_LIST_DIR}/router_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_playback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_mixing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_lyrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_chord_detection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_health.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_timing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_tempo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_beat_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tempo_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/playback_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fader_pickup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timing_health.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/rtmidi_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/rtmidi_output_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/rtmidi_input_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/multi_out_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/midi_event_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/output_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/own_port_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ports/jack_server_watch.cpp
)
target_include_directories(tolvo_engine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_engine
  PUBLIC tolvo_midi tolvo_core tolvo_lyrics tolvo_synth
         PkgConfig::RTMIDI Qt6::Core Threads::Threads
  PRIVATE tolvo_warnings)

# The JACK server watch, its real-time priority and the JACK output port
# need libjack itself.
if(JACK_FOUND)
  target_sources(tolvo_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ports/jack_output_port.cpp)
  target_link_libraries(tolvo_engine PRIVATE PkgConfig::JACK)
  target_compile_definitions(tolvo_engine PRIVATE TOLVO_HAVE_JACK=1)
endif()

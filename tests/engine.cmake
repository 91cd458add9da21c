# The router: queue and clock, the output path and mix, the control surface
# and song playback against a recording port, and end-to-end runs on a JACK
# server with the dummy driver.
tolvo_add_test(test_router
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/router_event_queue_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/router_clock_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/router_mixing_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/router_control_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/router_playback_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/own_port_names_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/fader_pickup_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/timing_health_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/midi_event_ring_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/router_lookahead_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/tempo_clock_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine/router_beat_clock_test.cpp
  LIBS tolvo_engine)

# Needs the JACK test server; also runs as the synthesizer child (own main).
tolvo_add_test(test_router_jack JACK
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/router_jack_test.cpp
  LIBS tolvo_engine PkgConfig::JACK)

# Replaces the global allocation functions, so it has a binary of its own.
tolvo_add_test(test_router_rt
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/router_realtime_test.cpp
  LIBS tolvo_engine)

# A control surface on a JACK port against the router's fader pickup.
tolvo_add_test(test_router_pickup_jack JACK
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/router_pickup_jack_test.cpp
  LIBS tolvo_engine)

# The JACK output port on servers of 64, 256 and 1024 frames: the default
# test server, and one of each other period started for these cases alone.
tolvo_add_test(test_jack_output JACK
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/jack_output_timing_test.cpp
  LIBS tolvo_engine PkgConfig::JACK)
foreach(period 256 1024)
  tolvo_add_jack_period_run(test_jack_output ${period})
endforeach()

# With ThreadSanitizer: a race planted in a JACK callback is still reported
# under the suppressions the TSan run uses (the test passes on the report).
if(TOLVO_TSAN)
  add_executable(tsan_jack_canary ${CMAKE_CURRENT_LIST_DIR}/engine/tsan_jack_canary.cpp)
  target_link_libraries(tsan_jack_canary PRIVATE PkgConfig::JACK tolvo_warnings)
  add_test(NAME tsan_jack_canary COMMAND ${CMAKE_COMMAND} -E env ${TOLVO_TEST_ENV} $<TARGET_FILE:tsan_jack_canary>)
  set_tests_properties(tsan_jack_canary PROPERTIES
    FIXTURES_REQUIRED jack RESOURCE_LOCK jack TIMEOUT 60
    PASS_REGULAR_EXPRESSION "Location is global '[^']*planted_in_callback")
endif()

# Tempo sync: the song tempo Tolvo publishes, and LinkSession against a
# Link peer in a process and network namespace of its own (veth pair).
tolvo_add_test(test_song_tempo
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/song_tempo_test.cpp
  LIBS tolvo_sync)
add_executable(link_test_peer ${CMAKE_CURRENT_LIST_DIR}/engine/link_test_peer.cpp)
target_link_libraries(link_test_peer PRIVATE Ableton::Link Threads::Threads tolvo_warnings)
tolvo_add_test(test_link_session
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/link_session_test.cpp
  LIBS tolvo_sync Ableton::Link Qt6::Core)
target_compile_definitions(test_link_session PRIVATE LINK_TEST_PEER="$<TARGET_FILE:link_test_peer>")
add_dependencies(test_link_session link_test_peer)

# The tempo scale on the JACK test server: arrival at a scaled tempo and
# live changes in the middle of a song.
tolvo_add_test(test_jack_tempo JACK
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/jack_tempo_test.cpp
  LIBS tolvo_engine PkgConfig::JACK)

# The beat clock output on the JACK test server and on one of 1024 frames
# (where a tick written at its cycle's start would be up to 21 ms off): ticks
# at their frames at a scaled tempo, and the transport around a seek.
tolvo_add_test(test_jack_beat_clock JACK
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/jack_beat_clock_test.cpp
  LIBS tolvo_engine PkgConfig::JACK)
tolvo_add_jack_period_run(test_jack_beat_clock 1024)

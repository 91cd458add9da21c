# Router benchmarks; measure in a Release build without sanitizers.
add_executable(bench_router ${CMAKE_CURRENT_LIST_DIR}/engine/bench_router.cpp)
target_include_directories(bench_router PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_router PRIVATE tolvo_engine benchmark::benchmark tolvo_warnings)

add_executable(bench_router_gen ${CMAKE_CURRENT_LIST_DIR}/engine/bench_router_gen.cpp)
target_include_directories(bench_router_gen PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_router_gen PRIVATE tolvo_warnings)

# Send lateness of the playback worker over the dense song, played to no
# port (2 minutes). Run once on an idle machine and once with the other core
# busy (for example `yes > /dev/null &`).
if(TARGET tolvo-play)
  add_custom_target(bench_router_lateness
    COMMAND bench_router_gen dense ${CMAKE_CURRENT_BINARY_DIR}/dense.mid
    COMMAND tolvo-play --timing-report ${CMAKE_CURRENT_BINARY_DIR}/dense.mid
    DEPENDS bench_router_gen tolvo-play
    USES_TERMINAL)
endif()

# Arrival timing at another JACK program: the JACK output port beside
# RtMidi's on the same song (bench/engine/jack_arrival.sh runs it at 64 and
# 1024 frames on servers of its own).
if(JACK_FOUND)
  add_executable(bench_jack_arrival ${CMAKE_CURRENT_LIST_DIR}/engine/bench_jack_arrival.cpp)
  target_include_directories(bench_jack_arrival PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_jack_arrival PRIVATE tolvo_engine PkgConfig::JACK PkgConfig::RTMIDI tolvo_warnings)
endif()

# The worker's lateness at 25 %, 100 % and 200 % of the song's tempo in one
# run, and with live tempo changes.
add_executable(bench_tempo_lateness ${CMAKE_CURRENT_LIST_DIR}/engine/bench_tempo_lateness.cpp)
target_include_directories(bench_tempo_lateness PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_tempo_lateness PRIVATE tolvo_engine tolvo_warnings)

# The position display's gap at a live tempo change, against a display that
# followed the control at once.
add_executable(bench_tempo_display ${CMAKE_CURRENT_LIST_DIR}/engine/bench_tempo_display.cpp)
target_include_directories(bench_tempo_display PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_tempo_display PRIVATE tolvo_engine tolvo_warnings)

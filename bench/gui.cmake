# Main-window speed: the display refresh during a dense song and start-up to
# a shown window with the internal synthesizer. Measure in a Release build
# without sanitizers. The binary starts synthesizer children of itself, so it
# has its own main.
add_executable(bench_gui ${CMAKE_CURRENT_LIST_DIR}/gui/window/bench_gui.cpp)
target_include_directories(bench_gui PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_gui PRIVATE tolvo_gui tolvo_synth benchmark::benchmark tolvo_warnings)

# Playback lateness with the main window running (pump, 80 ms refresh,
# lyrics server) against the same song played by tolvo-play without it.
add_executable(bench_window_lateness ${CMAKE_CURRENT_LIST_DIR}/gui/window/bench_window_lateness.cpp)
target_include_directories(bench_window_lateness PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_window_lateness PRIVATE tolvo_gui tolvo_synth tolvo_warnings)

# Both runs back to back on the dense song (2 minutes each).
if(TARGET tolvo-play)
  add_custom_target(bench_window_lateness_run
    COMMAND bench_router_gen dense ${CMAKE_CURRENT_BINARY_DIR}/dense.mid
    COMMAND ${CMAKE_COMMAND} -E echo "without the window, tolvo-play --timing-report:"
    COMMAND tolvo-play --timing-report --no-lyrics ${CMAKE_CURRENT_BINARY_DIR}/dense.mid
    COMMAND ${CMAKE_COMMAND} -E echo "with the window refreshing:"
    COMMAND bench_window_lateness ${CMAKE_CURRENT_BINARY_DIR}/dense.mid
    DEPENDS bench_router_gen tolvo-play bench_window_lateness
    USES_TERMINAL VERBATIM)
endif()

# Setlists: the gap at a song change with continuous play, the GUI thread
# while 200 song lengths fill in, and redrawing 300-song lists.
add_executable(bench_setlists ${CMAKE_CURRENT_LIST_DIR}/gui/setlists/bench_setlists.cpp)
target_include_directories(bench_setlists PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_setlists PRIVATE tolvo_gui tolvo_warnings)

# Songs loaded off the GUI thread: the GUI's longest stall and the peak
# memory while a 200 MB song loads, and a change to a prepared 10 MB song.
add_executable(bench_song_loading ${CMAKE_CURRENT_LIST_DIR}/gui/player/bench_song_loading.cpp)
target_include_directories(bench_song_loading PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_song_loading PRIVATE tolvo_gui tolvo_warnings)

# Playback lateness with the main window running (pump, 80 ms refresh,
# lyrics server) against the same song played by tolvo-play without it.
# Measure in a Release build without sanitizers.
add_executable(bench_window_lateness ${CMAKE_CURRENT_LIST_DIR}/bench_window_lateness.cpp)
target_include_directories(bench_window_lateness PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_window_lateness PRIVATE tolvo_gui tolvo_synth_child tolvo_warnings)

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

# Channel and child-process speed of the internal synthesizer. The binary
# starts its own children, so it has its own main.
add_executable(bench_synth ${CMAKE_CURRENT_LIST_DIR}/synth/bench_synth.cpp)
target_link_libraries(bench_synth PRIVATE tolvo_synth benchmark::benchmark tolvo_warnings)

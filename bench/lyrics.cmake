add_executable(bench_lyrics ${CMAKE_CURRENT_LIST_DIR}/lyrics/bench_lyrics.cpp)
target_link_libraries(bench_lyrics PRIVATE tolvo_lyrics benchmark::benchmark benchmark::benchmark_main tolvo_warnings)

# Agreement with known chords, the confusion between qualities, and speed of
# chord detection; a timing program (see its header for what it builds).
add_executable(bench_chord_detection ${CMAKE_CURRENT_LIST_DIR}/lyrics/bench_chord_detection.cpp)
target_link_libraries(bench_chord_detection PRIVATE tolvo_lyrics tolvo_warnings)

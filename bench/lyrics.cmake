add_executable(bench_lyrics ${CMAKE_CURRENT_LIST_DIR}/lyrics/bench_lyrics.cpp)
target_link_libraries(bench_lyrics PRIVATE tolvo_lyrics benchmark::benchmark benchmark::benchmark_main tolvo_warnings)

# Main-window speed: the display refresh during a dense song and start-up to
# a shown window with the internal synthesizer. Measure in a Release build
# without sanitizers. The binary starts synthesizer children of itself, so it
# has its own main.
add_executable(bench_gui ${CMAKE_CURRENT_LIST_DIR}/bench_gui.cpp)
target_include_directories(bench_gui PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_gui PRIVATE tolvo_gui tolvo_synth_child benchmark::benchmark tolvo_warnings)

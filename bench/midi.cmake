# Load speed and memory of the MIDI file loader; measure in a Release build
# without sanitizers.
add_executable(bench_loader ${CMAKE_CURRENT_LIST_DIR}/midi/bench_loader.cpp)
target_include_directories(bench_loader PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_loader PRIVATE tolvo_midi benchmark::benchmark tolvo_warnings)

# Load speed and memory of the MIDI file loader; measure in a Release build
# without sanitizers.
add_executable(bench_loader ${CMAKE_CURRENT_LIST_DIR}/midi/bench_loader.cpp)
target_include_directories(bench_loader PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_loader PRIVATE tolvo_lyrics tolvo_midi benchmark::benchmark tolvo_warnings)

# tolvo-check as a performer runs it: one process over ten typical songs,
# process start included.
add_executable(bench_check_startup ${CMAKE_CURRENT_LIST_DIR}/midi/bench_check_startup.cpp)
target_include_directories(bench_check_startup PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(bench_check_startup PRIVATE TOLVO_CHECK_EXE="$<TARGET_FILE:tolvo-check>")
target_link_libraries(bench_check_startup PRIVATE tolvo_warnings)
add_dependencies(bench_check_startup tolvo-check)

# The pre-flight check of a setlist as the window and tolvo-check run it:
# thirty generated 150 KB songs, the whole set checked in one go.
add_executable(bench_setlist_check ${CMAKE_CURRENT_LIST_DIR}/app/bench_setlist_check.cpp)
target_include_directories(bench_setlist_check PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_setlist_check PRIVATE tolvo_setlist_check tolvo_warnings)

# The lyrics server under load (wrk, loopback only) while the router plays;
# measure in a Release build without sanitizers: bench/server/bench_server.sh
# $<TARGET_FILE:bench_lyric_server>, or the bench_lyric_server_load target.
add_executable(bench_lyric_server ${CMAKE_CURRENT_LIST_DIR}/server/bench_lyric_server.cpp)
target_link_libraries(bench_lyric_server PRIVATE tolvo_server tolvo_warnings)
add_custom_target(bench_lyric_server_load
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/server/bench_server.sh $<TARGET_FILE:bench_lyric_server>
  DEPENDS bench_lyric_server
  USES_TERMINAL)

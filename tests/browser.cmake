# The viewer page in headless Chromium against the real server and router.
add_executable(viewer_test_server ${CMAKE_CURRENT_LIST_DIR}/browser/viewer_test_server.cpp)
target_link_libraries(viewer_test_server PRIVATE tolvo_server tolvo_warnings)

add_test(NAME browser_viewer
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/browser/run_viewer_test.sh ${CMAKE_CURRENT_BINARY_DIR}/browser
          $<TARGET_FILE:viewer_test_server>
          ${CMAKE_CURRENT_LIST_DIR}/browser/data/viewer_karaoke.kar
          ${CMAKE_CURRENT_LIST_DIR}/browser/data/viewer_second.kar
          ${CMAKE_CURRENT_LIST_DIR}/browser/data/viewer_detected.mid)
set_tests_properties(browser_viewer PROPERTIES
  LABELS browser
  SKIP_RETURN_CODE 77
  TIMEOUT 240
  ENVIRONMENT "${TOLVO_TEST_ENV}")

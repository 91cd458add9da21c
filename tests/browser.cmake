# The viewer page in headless Chromium against the real server and router.
add_executable(viewer_test_server ${CMAKE_CURRENT_LIST_DIR}/browser/viewer_test_server.cpp)
target_link_libraries(viewer_test_server PRIVATE tolvo_server tolvo_warnings)

# browser_viewer_stage: the page at phone, upright tablet and landscape
# sizes with and without the token, and the device offset; its screenshots
# stay in the build folder's browser_stage/.
# browser_viewer_tablet: bytes per poll on the wire, the offline bar, the
# page's timing against the song clock and the phone's controls.
foreach(_viewer_test viewer stage tablet)
  if(_viewer_test STREQUAL "viewer")
    set(_name browser_viewer)
    set(_work ${CMAKE_CURRENT_BINARY_DIR}/browser)
    set(_script viewer_test.js)
    set(_songs ${CMAKE_CURRENT_LIST_DIR}/browser/data/viewer_detected.mid)
  else()
    set(_name browser_viewer_${_viewer_test})
    set(_work ${CMAKE_CURRENT_BINARY_DIR}/browser_${_viewer_test})
    set(_script viewer_${_viewer_test}_test.js)
    set(_songs)
  endif()
  add_test(NAME ${_name}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/browser/run_viewer_test.sh ${_work} ${_script}
            $<TARGET_FILE:viewer_test_server>
            ${CMAKE_CURRENT_LIST_DIR}/browser/data/viewer_karaoke.kar
            ${CMAKE_CURRENT_LIST_DIR}/browser/data/viewer_second.kar ${_songs})
  set_tests_properties(${_name} PROPERTIES
    LABELS browser
    SKIP_RETURN_CODE 77
    TIMEOUT 400
    ENVIRONMENT "${TOLVO_TEST_ENV}")
endforeach()
# The tablet case times the page's syllables to the frame: beside the soak or
# a package build on two cores, the headless browser's frames themselves came
# 100–500 ms late. It runs with the machine to itself, as a tablet would.
set_tests_properties(browser_viewer_tablet PROPERTIES RUN_SERIAL TRUE)

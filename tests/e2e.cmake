# The real program on an Xvfb display, driven from outside: command-line file,
# web remote, MIDI recorded on the JACK test server, screenshot, window close.
pkg_check_modules(XCB IMPORTED_TARGET xcb)
if(XCB_FOUND)
  add_executable(e2e_jack_midi_recorder ${CMAKE_CURRENT_LIST_DIR}/e2e/jack_midi_recorder.cpp)
  target_link_libraries(e2e_jack_midi_recorder PRIVATE PkgConfig::JACK tolvo_warnings)
  add_executable(e2e_x11_close_window ${CMAKE_CURRENT_LIST_DIR}/e2e/x11_close_window.cpp)
  target_link_libraries(e2e_x11_close_window PRIVATE PkgConfig::XCB tolvo_warnings)

  # The real xcb platform, not the offscreen one the widget tests use.
  set(e2e_env ${TOLVO_TEST_ENV})
  list(FILTER e2e_env EXCLUDE REGEX "^QT_QPA_PLATFORM=")
  # A driver of tests/e2e on the real program; TOOLS are the programs it
  # needs beyond the project's own (the test is skipped without them).
  # The program's lyrics server always takes port 8765: one holder at a time.
  function(tolvo_add_e2e name driver)
    add_test(NAME ${name}
      COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/e2e/run_e2e.sh ${driver}
              $<TARGET_FILE:Tolvo> $<TARGET_FILE:e2e_jack_midi_recorder> $<TARGET_FILE:e2e_x11_close_window>
              ${CMAKE_BINARY_DIR}/e2e-artifacts ${ARGN})
    set_tests_properties(${name} PROPERTIES
      LABELS e2e
      FIXTURES_REQUIRED jack
      RESOURCE_LOCK "jack;lyrics_port_8765"
      SKIP_RETURN_CODE 77
      TIMEOUT 120
      ENVIRONMENT "${e2e_env}")
  endfunction()

  tolvo_add_e2e(e2e_window window_e2e.py)
  # A show from a setlist: three songs in a row with continuous play.
  tolvo_add_e2e(e2e_setlist setlist_e2e.py xdotool)
else()
  message(STATUS "xcb development files not found: the window end-to-end test is not built")
endif()

# The desktop application: one running copy of the real program on an Xvfb
# display.
pkg_check_modules(XCB_DESKTOP QUIET xcb)
if(XCB_DESKTOP_FOUND)
  # The real xcb platform, not the offscreen one the widget tests use.
  set(desktop_env ${TOLVO_TEST_ENV})
  list(FILTER desktop_env EXCLUDE REGEX "^QT_QPA_PLATFORM=")
  # The window closer is built by the end-to-end tests' piece.
  add_test(NAME desktop_single_instance
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/desktop/run_single_instance.sh
            $<TARGET_FILE:Tolvo> $<TARGET_FILE:e2e_x11_close_window>)
  # Every copy it starts serves the lyrics on port 8765.
  set_tests_properties(desktop_single_instance PROPERTIES
    LABELS e2e
    RESOURCE_LOCK lyrics_port_8765
    SKIP_RETURN_CODE 77
    TIMEOUT 180
    ENVIRONMENT "${desktop_env}")
endif()

# The desktop application: one running copy of the real program on an Xvfb
# display, the installed files, the Debian package.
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

# The installed program: cmake --install into a DESTDIR, the validators,
# the karaoke file type through xdg-mime, the installed programs run from
# there (the window program serves port 8765 meanwhile). Needs the three
# programs built.
add_test(NAME desktop_install
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/desktop/check_install.sh ${CMAKE_BINARY_DIR}
          ${CMAKE_CURRENT_LIST_DIR}/data/loader_little_song.mid)
set_tests_properties(desktop_install PROPERTIES
  LABELS packaging
  RESOURCE_LOCK lyrics_port_8765
  TIMEOUT 180
  ENVIRONMENT "${TOLVO_TEST_ENV}")

# The Debian package, made by CPack from this build folder (a sanitizer
# build gives a package that also depends on the sanitizer runtimes).
add_test(NAME desktop_deb
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/desktop/check_deb.sh ${CMAKE_BINARY_DIR} $<BOOL:${TOLVO_SANITIZE}>)
# cpack strips and compresses 30 MB of sanitizer build, lintian reads it all:
# minutes on a busy machine.
set_tests_properties(desktop_deb PROPERTIES LABELS packaging TIMEOUT 600)

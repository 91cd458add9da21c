# The programs: the window program's application object, tolvo-check's JSON
# lines and the executable run on real files, tolvo-play run as a program.
tolvo_add_test(test_app_application
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/tolvo_application_test.cpp
  LIBS tolvo_app)

# One running copy: requests on the wire, a second start, a crashed copy's
# leftovers.
tolvo_add_test(test_single_instance
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/single_instance_test.cpp
  LIBS tolvo_app)

tolvo_add_test(test_tolvo_check
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/check_report_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/app/tolvo_check_test.cpp
  LIBS tolvo_check_report)
target_compile_definitions(test_tolvo_check PRIVATE TOLVO_CHECK_EXE="$<TARGET_FILE:tolvo-check>")
add_dependencies(test_tolvo_check tolvo-check)

tolvo_add_test(test_tolvo_play
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/tolvo_play_test.cpp
  LIBS tolvo_midi)
target_compile_definitions(test_tolvo_play PRIVATE TOLVO_PLAY_EXE="$<TARGET_FILE:tolvo-play>")
add_dependencies(test_tolvo_play tolvo-play)

tolvo_add_test(test_tolvo_check_setlists
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/tolvo_check_setlists_test.cpp
  LIBS tolvo_core tolvo_midi)
target_compile_definitions(test_tolvo_check_setlists PRIVATE TOLVO_CHECK_EXE="$<TARGET_FILE:tolvo-check>")
add_dependencies(test_tolvo_check_setlists tolvo-check tolvo-check-setlists)

# tolvo-check over every MIDI and karaoke file the machine has from Debian
# packages, each compared with an independent reader (python3-mido).
add_test(NAME packaged_songs_sweep
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/app/packaged_songs_sweep.py $<TARGET_FILE:tolvo-check>)
set_tests_properties(packaged_songs_sweep PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)

# The window program itself, offscreen: a special file in a setlist, and its
# end on SIGTERM within a bounded time.
tolvo_add_test(test_window_shutdown
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/window_shutdown_test.cpp
  LIBS tolvo_core tolvo_midi)
target_compile_definitions(test_window_shutdown PRIVATE TOLVO_WINDOW_EXE="$<TARGET_FILE:Tolvo>")
add_dependencies(test_window_shutdown Tolvo)

# tolvo-play on the JACK test server, which the cases stop and start again.
tolvo_add_test(test_tolvo_play_jack JACK
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/tolvo_play_jack_test.cpp
  LIBS tolvo_midi PkgConfig::JACK PkgConfig::RTMIDI)
target_compile_definitions(test_tolvo_play_jack PRIVATE TOLVO_PLAY_EXE="$<TARGET_FILE:tolvo-play>")
add_dependencies(test_tolvo_play_jack tolvo-play)

# --help, --version and the manual pages of every program.
tolvo_add_test(test_program_options
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/program_options_test.cpp
  LIBS Qt6::Core)
target_compile_definitions(test_program_options PRIVATE
  TOLVO_EXE="$<TARGET_FILE:Tolvo>"
  TOLVO_PLAY_EXE="$<TARGET_FILE:tolvo-play>"
  TOLVO_CHECK_EXE="$<TARGET_FILE:tolvo-check>"
  TOLVO_CHECK_SETLISTS_EXE="$<TARGET_FILE:tolvo-check-setlists>"
  TOLVO_MAN_DIR="${PROJECT_SOURCE_DIR}/packaging/man"
  TOLVO_PACKAGING_CMAKE="${PROJECT_SOURCE_DIR}/packaging/packaging.cmake"
  TOLVO_README="${PROJECT_SOURCE_DIR}/README.md")
add_dependencies(test_program_options Tolvo tolvo-play tolvo-check tolvo-check-setlists)

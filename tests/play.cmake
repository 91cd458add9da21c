# tolvo-play run as a program: its lyrics page, remote control and ending.
tolvo_add_test(test_tolvo_play
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/tolvo_play_test.cpp
  LIBS tolvo_loader)
target_compile_definitions(test_tolvo_play PRIVATE TOLVO_PLAY_EXE="$<TARGET_FILE:tolvo-play>")
add_dependencies(test_tolvo_play tolvo-play)

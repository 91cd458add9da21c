# tolvo-check: its JSON lines, and the executable run on real files.
tolvo_add_test(test_tolvo_check
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/check_report_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/app/tolvo_check_test.cpp
  LIBS tolvo_check_report)
target_compile_definitions(test_tolvo_check PRIVATE TOLVO_CHECK_EXE="$<TARGET_FILE:tolvo-check>")
add_dependencies(test_tolvo_check tolvo-check)

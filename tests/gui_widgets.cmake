find_package(Qt6 REQUIRED COMPONENTS Test)

# gui_test_main.cpp brings its own main(); since gtest_main is a static
# archive, the linker never pulls its main in beside ours.
tolvo_add_test(test_gui_widgets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/gui_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/toggle_switch_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/transpose_control_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/song_list_widget_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/multi_output_picker_test.cpp
  LIBS tolvo_gui_widgets Qt6::Test
  LABELS gui)

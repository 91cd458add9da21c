find_package(Qt6 REQUIRED COMPONENTS Test)

# gui_test_main.cpp brings its own main(); since gtest_main is a static
# archive, the linker never pulls its main in beside ours.
tolvo_add_test(test_gui_widgets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/gui_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/toggle_switch_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/transpose_control_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/song_list_widget_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/multi_output_picker_test.cpp
  LIBS tolvo_gui Qt6::Test
  LABELS gui)

# The main window with a real router: widget tests under the offscreen
# platform, and the same window playing to real JACK ports.
set(TOLVO_GUI_ARTIFACT_DIR ${CMAKE_BINARY_DIR}/gui-artifacts)

tolvo_add_test(test_gui_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/window_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/main_window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/main_window_player_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/main_window_mixing_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/main_window_devices_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/window_parts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/window_health_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/main_window_audio_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/main_window_theme_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/update_check_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/setlist_panel_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/setlist_flow_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/setlist_check_test.cpp
  LIBS tolvo_gui tolvo_app Qt6::Test Qt6::Network
  LABELS gui)
target_compile_definitions(test_gui_window PRIVATE TOLVO_GUI_ARTIFACT_DIR="${TOLVO_GUI_ARTIFACT_DIR}")

tolvo_add_test(test_gui_window_jack JACK
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/window_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/main_window_jack_test.cpp
  LIBS tolvo_gui Qt6::Test PkgConfig::JACK
  LABELS gui)

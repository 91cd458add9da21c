find_package(Qt6 REQUIRED COMPONENTS Test)

# gui_test_main.cpp brings its own main(); since gtest_main is a static
# archive, the linker never pulls its main in beside ours.
tolvo_add_test(test_gui_widgets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/gui_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/widgets/toggle_switch_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/player/transpose_control_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/player/tempo_control_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/setlists/song_list_widget_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/devices/multi_output_picker_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/window/join_dialog_test.cpp
  LIBS tolvo_gui Qt6::Test
  LABELS gui)
# The shared test support (printers, window fixtures) sits at the top of
# tests/gui/, beside the folders of the cases.
target_include_directories(test_gui_widgets PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gui)

# The main window with a real router: widget tests under the offscreen
# platform, and the same window playing to real JACK ports.
set(TOLVO_GUI_ARTIFACT_DIR ${CMAKE_BINARY_DIR}/gui-artifacts)

tolvo_add_test(test_gui_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/window_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/window/main_window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/player/main_window_player_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/player/main_window_mixing_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/devices/main_window_devices_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/window/window_parts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/window/stage_keys_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/window/session_resume_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/player/window_health_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/player/no_output_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/player/song_loading_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/devices/main_window_audio_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/window/main_window_theme_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/window/main_window_link_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/window/update_check_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/setlists/setlist_panel_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/setlists/setlist_flow_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/setlists/setlist_check_test.cpp
  LIBS tolvo_gui tolvo_app Qt6::Test Qt6::Network
  LABELS gui)
target_include_directories(test_gui_window PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gui)
target_compile_definitions(test_gui_window PRIVATE TOLVO_GUI_ARTIFACT_DIR="${TOLVO_GUI_ARTIFACT_DIR}")

# The window on a 1024×768 screen: outside texts, the audio panel, the
# setlist check dialog, status contrast.
tolvo_add_test(test_gui_layout
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/window_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/window/window_layout_test.cpp
  LIBS tolvo_gui tolvo_app Qt6::Test Qt6::Network
  LABELS gui)
target_include_directories(test_gui_layout PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gui)
target_compile_definitions(test_gui_layout PRIVATE TOLVO_TEST_SCREEN_WIDTH=1024 TOLVO_TEST_SCREEN_HEIGHT=768
                           TOLVO_GUI_ARTIFACT_DIR="${TOLVO_GUI_ARTIFACT_DIR}")

tolvo_add_test(test_gui_window_jack JACK
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/window_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/devices/main_window_jack_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/devices/main_window_device_change_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gui/devices/window_first_sound_test.cpp
  LIBS tolvo_gui Qt6::Test PkgConfig::JACK
  LABELS gui)
target_include_directories(test_gui_window_jack PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gui)
# The window's Link cases start the Link test peer.
target_compile_definitions(test_gui_window PRIVATE LINK_TEST_PEER="$<TARGET_FILE:link_test_peer>")
add_dependencies(test_gui_window link_test_peer)

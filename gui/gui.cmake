# The main window, its parts and its own small widgets.
add_library(tolvo_gui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/audio_delivery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channel_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_combo.h
  ${CMAKE_CURRENT_LIST_DIR}/device_selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/family_sliders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/label_mirror.h
  ${CMAKE_CURRENT_LIST_DIR}/length_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multi_output_picker.h
  ${CMAKE_CURRENT_LIST_DIR}/multi_output_picker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pickup_slider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_controls_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_controls_position.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlist_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlist_drag_drop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlist_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlist_menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlist_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlist_check_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlist_check_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlist_position.h
  ${CMAKE_CURRENT_LIST_DIR}/song_list_widget.h
  ${CMAKE_CURRENT_LIST_DIR}/song_list_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timing_light.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toggle_switch.h
  ${CMAKE_CURRENT_LIST_DIR}/toggle_switch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transpose_control.h
  ${CMAKE_CURRENT_LIST_DIR}/transpose_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_file_notices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_style.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_theme.cpp
)
target_include_directories(tolvo_gui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_gui
  PUBLIC tolvo_server tolvo_engine tolvo_core Qt6::Widgets Qt6::Network Qt6::Concurrent
  PRIVATE tolvo_warnings)

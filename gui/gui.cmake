# The main window, its parts and its own small widgets, one library; the
# sub-folders group the files by what the performer sees.
add_library(tolvo_gui STATIC
  # The setlist panel, its commands, menus, drag and drop, playback flow, check dialog and length worker.
  ${CMAKE_CURRENT_LIST_DIR}/setlists/length_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlists/setlist_check_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlists/setlist_check_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlists/setlist_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlists/setlist_drag_drop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlists/setlist_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlists/setlist_position.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlists/setlist_menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlists/setlist_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlists/setlist_position.h
  ${CMAKE_CURRENT_LIST_DIR}/setlists/song_list_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlists/song_list_widget.h
  # The player row and the mixing controls: transport, position, transpose, timing light, channel table, family sliders.
  ${CMAKE_CURRENT_LIST_DIR}/player/channel_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/family_sliders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/pickup_slider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/player_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/player_controls_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/player_controls_position.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/song_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/timing_light.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/transpose_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/transpose_control.h
  ${CMAKE_CURRENT_LIST_DIR}/player/tempo_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/tempo_control.h
  # Choosing outputs and the control input, and the internal synthesizer's audio panel.
  ${CMAKE_CURRENT_LIST_DIR}/devices/audio_delivery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devices/audio_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devices/device_selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devices/clock_output_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devices/output_reopener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devices/multi_output_picker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devices/multi_output_picker.h
  ${CMAKE_CURRENT_LIST_DIR}/devices/sound_banner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devices/sound_banner.h
  # The main window and its partial files, theme and style, dialogs, update check, file notices.
  ${CMAKE_CURRENT_LIST_DIR}/window/label_mirror.h
  ${CMAKE_CURRENT_LIST_DIR}/window/file_save_notice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/join_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/link_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/main_window_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/main_window_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/main_window_theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/main_window_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/session_keeper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/stage_shortcuts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/update_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/user_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/window_file_notices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/window_style.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/window_theme.cpp
  # Small widgets with no knowledge of the rest of the window.
  ${CMAKE_CURRENT_LIST_DIR}/widgets/bundled_icon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/bundled_icon.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/device_combo.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/outside_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/outside_text.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/qr_code_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/qr_code_view.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/repeat_button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/repeat_button.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/toggle_switch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/toggle_switch.h
)
target_include_directories(tolvo_gui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_gui
  PUBLIC tolvo_server tolvo_engine tolvo_sync tolvo_core Qt6::Widgets Qt6::Network Qt6::Concurrent
  PRIVATE tolvo_warnings Qt6::Svg)
# The buttons' icons, compiled in.
qt_add_resources(tolvo_gui "tolvo_icons"
  PREFIX "/icons"
  BASE "${PROJECT_SOURCE_DIR}/resources/icons"
  FILES
    "${PROJECT_SOURCE_DIR}/resources/icons/folder.svg"
    "${PROJECT_SOURCE_DIR}/resources/icons/globe.svg"
    "${PROJECT_SOURCE_DIR}/resources/icons/skip-forward.svg"
    "${PROJECT_SOURCE_DIR}/resources/icons/triangle-down.svg"
    "${PROJECT_SOURCE_DIR}/resources/icons/triangle-right.svg")

# The main window and its parts, and the GUI start (run_gui) that the
# program's main calls.
add_library(tolvo_gui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/audio_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channel_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_combo.h
  ${CMAKE_CURRENT_LIST_DIR}/device_selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/family_sliders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/label_mirror.h
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_controls_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_controls_position.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlist_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlist_position.h
  ${CMAKE_CURRENT_LIST_DIR}/user_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_file_notices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_style.cpp
)
target_include_directories(tolvo_gui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_gui
  PUBLIC tolvo_gui_widgets tolvo_router tolvo_lyrics_router tolvo_lyrics_server tolvo_core tolvo_app Qt6::Widgets
  PRIVATE tolvo_warnings)

# The window's own small widgets: no program state, only Qt Widgets.
add_library(tolvo_gui_widgets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/toggle_switch.h
  ${CMAKE_CURRENT_LIST_DIR}/toggle_switch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transpose_control.h
  ${CMAKE_CURRENT_LIST_DIR}/transpose_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/song_list_widget.h
  ${CMAKE_CURRENT_LIST_DIR}/song_list_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multi_output_picker.h
  ${CMAKE_CURRENT_LIST_DIR}/multi_output_picker.cpp
)
target_include_directories(tolvo_gui_widgets PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_gui_widgets PUBLIC Qt6::Widgets PRIVATE tolvo_warnings)

# The lyrics web server: JSON answers, remote commands, the HTTP server, the
# viewer page (compiled in from viewer.html), the server's view of the router,
# the window stand-in of programs that play without the main window, and
# joining: the page's addresses, their QR code and the zeroconf announcement.
set(TOLVO_VIEWER_HTML ${CMAKE_CURRENT_LIST_DIR}/viewer.html)
set(_viewer_cpp ${CMAKE_CURRENT_BINARY_DIR}/viewer_page.cpp)
add_custom_command(
  OUTPUT ${_viewer_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TOLVO_VIEWER_HTML} -DOUTPUT=${_viewer_cpp}
          -DHEADER=server/viewer_page.h -DNAMESPACE=tolvo -DFUNCTION=viewer_page_html
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
  DEPENDS ${TOLVO_VIEWER_HTML} ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
  COMMENT "Embedding viewer.html"
  VERBATIM)

add_library(tolvo_server STATIC
  ${CMAKE_CURRENT_LIST_DIR}/json_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chord_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lines_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lyric_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lyric_http_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lyric_http_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lyric_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_state_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player_lyric_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/join_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qr_matrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zeroconf_announcer.cpp
  ${_viewer_cpp}
)
target_include_directories(tolvo_server PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_server
  PUBLIC tolvo_lyrics tolvo_engine PkgConfig::HTTPLIB Qt6::Core Threads::Threads
  PRIVATE tolvo_warnings PkgConfig::QRENCODE PkgConfig::AVAHI)

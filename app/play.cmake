# tolvo-play: plays one song through the router without the window; also
# the harness for the playback timing measurement.
add_executable(tolvo-play ${CMAKE_CURRENT_LIST_DIR}/tolvo_play.cpp)
target_link_libraries(tolvo-play PRIVATE tolvo_lyrics_router tolvo_router tolvo_synth_child tolvo_warnings)
include(GNUInstallDirs)
install(TARGETS tolvo-play RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

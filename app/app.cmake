# The programs: Tolvo (the window), tolvo-play (a song without the window)
# and tolvo-check (the song checker performers run before a gig).
include(GNUInstallDirs)

# The window program's start: the application object with its file-open
# requests, the one running copy per user, the signals that end it like a
# closed window, the setlist check the window runs, and run_gui.
add_library(tolvo_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tolvo_application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/termination_signals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_setlist_check.cpp
)
target_include_directories(tolvo_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_app PUBLIC tolvo_gui tolvo_setlist_check Qt6::Widgets Qt6::Network PRIVATE tolvo_warnings)
target_compile_definitions(tolvo_app PRIVATE TOLVO_APP_ID="${TOLVO_APP_ID}")

add_executable(Tolvo ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(Tolvo PRIVATE tolvo_app tolvo_synth tolvo_warnings)
install(TARGETS Tolvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Resource files sit in share/tolvo beside the installed executable's bin.
if(EXISTS ${PROJECT_SOURCE_DIR}/resources)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvo)
endif()

add_executable(tolvo-play ${CMAKE_CURRENT_LIST_DIR}/tolvo_play.cpp)
target_link_libraries(tolvo-play PRIVATE tolvo_server tolvo_synth tolvo_warnings)
install(TARGETS tolvo-play RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The checker's report is a library of its own so that tolvo-check starts
# without Qt's widget libraries: performers run it over whole folders.
add_library(tolvo_check_report STATIC ${CMAKE_CURRENT_LIST_DIR}/check_report.cpp)
target_include_directories(tolvo_check_report PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_check_report PUBLIC tolvo_midi tolvo_lyrics PRIVATE tolvo_warnings)

add_executable(tolvo-check ${CMAKE_CURRENT_LIST_DIR}/tolvo_check.cpp)
target_link_libraries(tolvo-check PRIVATE tolvo_check_report tolvo_warnings)
install(TARGETS tolvo-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The pre-flight check of setlists, run by tolvo-check for its setlist options.
add_library(tolvo_setlist_check STATIC ${CMAKE_CURRENT_LIST_DIR}/setlist_check.cpp)
target_include_directories(tolvo_setlist_check PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_setlist_check PUBLIC tolvo_check_report tolvo_core Threads::Threads PRIVATE tolvo_warnings)
add_executable(tolvo-check-setlists ${CMAKE_CURRENT_LIST_DIR}/tolvo_check_setlists.cpp)
target_link_libraries(tolvo-check-setlists PRIVATE tolvo_setlist_check tolvo_warnings)
add_dependencies(tolvo-check tolvo-check-setlists)
install(TARGETS tolvo-check-setlists RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# tolvo-check: the song checker performers run before a gig.
add_library(tolvo_check_report STATIC ${CMAKE_CURRENT_LIST_DIR}/check_report.cpp)
target_include_directories(tolvo_check_report PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_check_report PUBLIC tolvo_loader tolvo_lyrics_model PRIVATE tolvo_warnings)

add_executable(tolvo-check ${CMAKE_CURRENT_LIST_DIR}/tolvo_check.cpp)
target_link_libraries(tolvo-check PRIVATE tolvo_check_report tolvo_warnings)

include(GNUInstallDirs)
install(TARGETS tolvo-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

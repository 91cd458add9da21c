# The application core (constants, folders, logging, settings, families,
# setlists), the Qt application class and the Tolvo executable.

# Host of the update-information endpoint; empty builds make no update check.
set(TOLVO_UPDATE_HOST "" CACHE STRING "Host serving /latest.php for the update check (empty: no check)")

add_library(tolvo_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/families.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_ip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setlists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tolvo_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_store.cpp
)
target_include_directories(tolvo_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_core PUBLIC Qt6::Core PRIVATE tolvo_warnings)
# The source and build trees tell a development run from an installed copy.
target_compile_definitions(tolvo_core PRIVATE
  TOLVO_SOURCE_DIR_PATH="${PROJECT_SOURCE_DIR}"
  TOLVO_BINARY_DIR_PATH="${PROJECT_BINARY_DIR}"
  TOLVO_CORE_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}"
  TOLVO_UPDATE_HOST="${TOLVO_UPDATE_HOST}"
)

add_library(tolvo_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tolvo_application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/termination_signals.cpp
)
target_include_directories(tolvo_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_app PUBLIC Qt6::Widgets PRIVATE tolvo_warnings)

add_executable(Tolvo ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(Tolvo PRIVATE tolvo_gui tolvo_app tolvo_core tolvo_loader tolvo_synth_child
  Qt6::Widgets tolvo_warnings)

include(GNUInstallDirs)
install(TARGETS Tolvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Resource files sit in share/tolvo beside the installed executable's bin.
if(EXISTS ${PROJECT_SOURCE_DIR}/resources)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvo)
endif()

# The ground every area stands on: constants and folders, logging, the
# settings and setlists files, families and General MIDI names, the XML
# store and the local address. Qt Core only.

# Host of the update-information endpoint; empty builds make no update check.
set(TOLVO_UPDATE_HOST "" CACHE STRING "Host serving /latest.php for the update check (empty: no check)")
# The page the update notice links to.
set(TOLVO_DOWNLOAD_PAGE "" CACHE STRING "Download page named in the update notice")
# The project's website, named in the About box (and by the package).
set(TOLVO_HOMEPAGE "https://tolvo.example.org" CACHE STRING
    "Project website: the About box, the AppStream homepage and the base of its screenshot address")

add_library(tolvo_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/background_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/families.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_ip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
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
  TOLVO_DOWNLOAD_PAGE="${TOLVO_DOWNLOAD_PAGE}"
  TOLVO_HOMEPAGE="${TOLVO_HOMEPAGE}"
)

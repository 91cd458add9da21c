# The child-process entry the program's main dispatches to.
add_library(tolvo_synth_child STATIC ${CMAKE_CURRENT_LIST_DIR}/child_main.cpp)
target_include_directories(tolvo_synth_child PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_synth_child PUBLIC tolvo_synth PRIVATE tolvo_warnings)

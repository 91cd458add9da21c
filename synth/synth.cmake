# The internal synthesizer: FluidSynth binding and wrapper, the command
# channel, the parent side of the child process and the child's main loop.
add_library(tolvo_synth STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fs_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fluidsynth_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fluidsynth_discovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/internal_synth_child.cpp
)
target_include_directories(tolvo_synth PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_synth PUBLIC tolvo_midi_base ${CMAKE_DL_LIBS} Threads::Threads PRIVATE tolvo_warnings)

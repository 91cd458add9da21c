# The internal synthesizer: FluidSynth binding and wrapper, the command
# channel, the parent side of the child process, the child's main loop and
# the child entry the programs' mains dispatch to.
add_library(tolvo_synth STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fs_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fluidsynth_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fluidsynth_discovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fluid_gm_internal_synth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_drivers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/synth_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc_internal_synth_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/internal_synth_audio_proxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/synth_process_spawn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/internal_synth_child.cpp
  ${CMAKE_CURRENT_LIST_DIR}/synth_process_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_main.cpp
)
target_include_directories(tolvo_synth PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvo_synth PUBLIC tolvo_midi ${CMAKE_DL_LIBS} Threads::Threads PRIVATE tolvo_warnings)

# The synthesizer tests run real child processes of their own binary, whose
# main (synth_test_main.cpp) dispatches child starts like the program's.
tolvo_add_test(test_synth
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/synth/synth_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/synth/fluidsynth_binding_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/synth/fluid_gm_internal_synth_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/synth/synth_channel_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/synth/synth_process_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/synth/proc_internal_synth_port_test.cpp
  LIBS tolvo_synth)

tolvo_add_test(test_synth_jack JACK
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/synth/synth_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/synth/synth_jack_test.cpp
  LIBS tolvo_synth)

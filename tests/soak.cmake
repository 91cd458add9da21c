# The gig soak (bench/soak) for three minutes: the real window under faults.
# Its drivers and the recorder are the end-to-end ones, so it is built with them.
if(TARGET e2e_jack_midi_recorder)
  add_executable(soak_fader_surface ${PROJECT_SOURCE_DIR}/bench/soak/jack_fader_surface.cpp)
  target_link_libraries(soak_fader_surface PRIVATE PkgConfig::JACK tolvo_warnings)

  add_test(NAME soak_gig_3min
    COMMAND bash ${PROJECT_SOURCE_DIR}/bench/soak/run_soak.sh
            $<TARGET_FILE:Tolvo> $<TARGET_FILE:e2e_jack_midi_recorder> $<TARGET_FILE:e2e_x11_close_window>
            $<TARGET_FILE:soak_fader_surface> ${CMAKE_BINARY_DIR}/soak-artifacts --minutes 3)
  set_tests_properties(soak_gig_3min PROPERTIES
    LABELS soak
    RESOURCE_LOCK "jack;lyrics_port_8765"
    SKIP_RETURN_CODE 77
    # Three minutes of play, the start and the close of a sanitizer build.
    TIMEOUT 420
    ENVIRONMENT "${e2e_env}")
endif()

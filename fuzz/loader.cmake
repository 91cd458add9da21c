# Every loader tier and the length estimate on untrusted bytes.
tolvo_add_fuzz_target(loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/midi/fuzz_loader.cpp
  LIBS tolvo_midi)

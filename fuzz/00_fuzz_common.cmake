# tolvo_add_fuzz_target(NAME SOURCES src... LIBS lib...)
#
# SOURCES define LLVMFuzzerTestOneInput. With TOLVO_FUZZ (a clang build, see
# scripts/fuzz.sh) this makes the libFuzzer executable fuzz_NAME, with the
# libraries it tests instrumented for coverage and sanitizers. In every test
# build it makes replay_NAME, which feeds each file of fuzz/corpus/NAME/ to the
# same entry point, and registers that replay as the CTest test fuzz_replay_NAME,
# so the corpus and every minimised crash kept in it run with the other tests.
set(TOLVO_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
set(TOLVO_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)

# Coverage is only as good as the instrumented code, so the libraries under
# test (and the static libraries they link) get the fuzzer's instrumentation.
function(_tolvo_fuzz_instrument)
  foreach(lib IN LISTS ARGN)
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    get_target_property(imported ${lib} IMPORTED)
    if(imported OR NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_property(done GLOBAL PROPERTY TOLVO_FUZZ_INSTRUMENTED_${lib})
    if(done)
      continue()
    endif()
    set_property(GLOBAL PROPERTY TOLVO_FUZZ_INSTRUMENTED_${lib} TRUE)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    get_target_property(deps ${lib} LINK_LIBRARIES)
    if(deps)
      _tolvo_fuzz_instrument(${deps})
    endif()
  endforeach()
endfunction()

function(tolvo_add_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(TOLVO_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCES})
    # No moc step: its fuzz_NAME_autogen target would pass for a fuzz target.
    set_target_properties(fuzz_${name} PROPERTIES AUTOMOC OFF)
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS} tolvo_warnings)
    target_compile_options(fuzz_${name} PRIVATE ${TOLVO_FUZZ_FLAGS})
    target_link_options(fuzz_${name} PRIVATE ${TOLVO_FUZZ_FLAGS})
    _tolvo_fuzz_instrument(${F_LIBS})
  endif()
  if(TOLVO_BUILD_TESTS)
    add_executable(replay_${name} ${F_SOURCES} ${TOLVO_FUZZ_REPLAY_MAIN})
    target_include_directories(replay_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(replay_${name} PRIVATE ${F_LIBS} tolvo_warnings)
    if(TOLVO_FUZZ)
      # The libraries carry coverage hooks; the sanitizer runtime provides them.
      target_link_options(replay_${name} PRIVATE -fsanitize=address,undefined)
    endif()
    add_test(NAME fuzz_replay_${name} COMMAND replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    set_tests_properties(fuzz_replay_${name} PROPERTIES
      TIMEOUT 300
      LABELS fuzz
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  endif()
endfunction()

# tolvo_add_test(NAME SOURCES src... LIBS lib... [JACK] [WRAPPER script] [LABELS l...])
# One GoogleTest executable, registered with CTest as one test per case.
# JACK: the cases need the JACK test server that the jack fixture starts.
# WRAPPER: a script that runs the executable (and its case listing), e.g. in
# namespaces of its own.
# Two checkouts testing on one machine each need a JACK server of their own.
set(TOLVO_TEST_JACK_NAME "tolvo-test" CACHE STRING "Name of the JACK server the tests start and use")
set(TOLVO_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime"
  "TOLVO_TEST_DATA=${CMAKE_CURRENT_LIST_DIR}/data"
  "TOLVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "JACK_NO_START_SERVER=1"
  "JACK_DEFAULT_SERVER=${TOLVO_TEST_JACK_NAME}"
  "TOLVO_TEST_JACK_STATE=${CMAKE_BINARY_DIR}/jack"
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/xdg-runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/xdg-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

add_test(NAME jack_server_start
  COMMAND ${CMAKE_COMMAND} -E env TOLVO_JACK_NAME=${TOLVO_TEST_JACK_NAME}
          ${PROJECT_SOURCE_DIR}/scripts/jack-server.sh start ${CMAKE_BINARY_DIR}/jack)
add_test(NAME jack_server_stop
  COMMAND ${CMAKE_COMMAND} -E env TOLVO_JACK_NAME=${TOLVO_TEST_JACK_NAME}
          ${PROJECT_SOURCE_DIR}/scripts/jack-server.sh stop ${CMAKE_BINARY_DIR}/jack)
set_tests_properties(jack_server_start PROPERTIES FIXTURES_SETUP jack)
set_tests_properties(jack_server_stop PROPERTIES FIXTURES_CLEANUP jack)

function(tolvo_add_test name)
  cmake_parse_arguments(T "JACK" "TIMEOUT;WRAPPER" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock tolvo_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # gtest_discover_tests flattens list-valued properties, so ENVIRONMENT
  # would lose all but its first entry; running each test (and discovery)
  # through `cmake -E env` carries the whole environment instead.
  # Cases that do not ask for the JACK server are pointed at one that never
  # runs, so whether the shared server is up cannot change what they see.
  set(env ${TOLVO_TEST_ENV})
  if(NOT T_JACK)
    list(TRANSFORM env REPLACE "^JACK_DEFAULT_SERVER=.*" "JACK_DEFAULT_SERVER=tolvo-absent")
  endif()
  set(run ${CMAKE_COMMAND} -E env ${env})
  if(T_WRAPPER)
    list(APPEND run ${T_WRAPPER})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${run}")
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_JACK)
    list(APPEND props FIXTURES_REQUIRED jack RESOURCE_LOCK jack)
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tolvo_add_jack_period_run(TARGET PERIOD)
# Runs every case of the JACK test TARGET once more, as one CTest test,
# against a server of its own whose period is PERIOD frames.
function(tolvo_add_jack_period_run target period)
  set(server "${TOLVO_TEST_JACK_NAME}-p${period}")
  set(state "${CMAKE_BINARY_DIR}/jack-p${period}")
  if(NOT TEST jack_server_start_p${period})
    add_test(NAME jack_server_start_p${period}
      COMMAND ${CMAKE_COMMAND} -E env TOLVO_JACK_NAME=${server} TOLVO_JACK_PERIOD=${period}
              ${PROJECT_SOURCE_DIR}/scripts/jack-server.sh start ${state})
    add_test(NAME jack_server_stop_p${period}
      COMMAND ${CMAKE_COMMAND} -E env TOLVO_JACK_NAME=${server}
              ${PROJECT_SOURCE_DIR}/scripts/jack-server.sh stop ${state})
    set_tests_properties(jack_server_start_p${period} PROPERTIES FIXTURES_SETUP jack${period})
    set_tests_properties(jack_server_stop_p${period} PROPERTIES FIXTURES_CLEANUP jack${period})
  endif()
  set(env ${TOLVO_TEST_ENV})
  list(TRANSFORM env REPLACE "^JACK_DEFAULT_SERVER=.*" "JACK_DEFAULT_SERVER=${server}")
  list(TRANSFORM env REPLACE "^TOLVO_TEST_JACK_STATE=.*" "TOLVO_TEST_JACK_STATE=${state}")
  add_test(NAME ${target}.p${period} COMMAND ${CMAKE_COMMAND} -E env ${env} $<TARGET_FILE:${target}>)
  set_tests_properties(${target}.p${period} PROPERTIES
    TIMEOUT 300 FIXTURES_REQUIRED jack${period} RESOURCE_LOCK jack${period})
endfunction()

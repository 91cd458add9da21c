#!/usr/bin/env bash
# Builds the threaded parts (router, JACK port, web server, synthesizer,
# Link session) with ThreadSanitizer and runs their tests against a JACK
# server of the build's own. Suppressions (tests/tsan.supp) cover only
# libraries that are not built with TSan. Usage: scripts/tsan.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
# The JACK test server's name: one of the build's own (TOLVO_TSAN_JACK_NAME
# when two TSan builds share the machine).
jack_name=${TOLVO_TSAN_JACK_NAME:-tolvo-tsan}
targets=(test_router test_router_jack test_router_pickup_jack test_jack_output test_server_http test_server_router
  test_server_zeroconf
  test_synth test_synth_jack test_link_session tsan_jack_canary)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DTOLVO_TSAN=ON -DTOLVO_BUILD_BENCH=OFF \
  -DTOLVO_TEST_JACK_NAME="$jack_name" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# halt_on_error=0: one run lists every report; exitcode makes any report a
# failed test all the same.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp second_deadlock_stack=1 halt_on_error=0 exitcode=66"
export JACK_NO_START_SERVER=1
# tsan_jack_canary passes only when TSan reports the race it plants in a
# JACK callback: the suppressions must not hide our callbacks' races.
# Only the targets above are built; the rest of the tree's tests are not
# registered as runnable here, and the whole-program runs (browser, desktop,
# end-to-end, fuzz replays) belong to the sanitizer build of scripts/test.sh.
# Left out as timing-only: the allocation check of the real-time paths
# (it replaces operator new, which TSan's runtime also hooks). The beat
# clock's and the tempo's JACK cases are not built here (a port late for its
# cycle under TSan makes libjack itself race), so their run at another
# period is left out by name.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 \
  -E 'NOT_BUILT|packaged_songs|browser_|desktop_|e2e_|fuzz_|soak|test_jack_beat_clock'

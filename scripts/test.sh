#!/usr/bin/env bash
# Installs what is missing, builds Tolvo with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (the JACK test server is
# started and stopped by CTest itself), then the threaded parts under
# ThreadSanitizer (scripts/tsan.sh). With clang present, each fuzz target
# then runs for a bounded time on top of its replayed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/check-layers.sh

build=${TOLVO_TEST_BUILD_DIR:-build-asan}
# -O1 with line tables only: sanitizer stack traces stay readable and the
# whole tree compiles in a fraction of the time of a full debug-info build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DTOLVO_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export JACK_NO_START_SERVER=1
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 || status=$?

# The threaded parts (router, JACK port, web server, synthesizer) once more
# under ThreadSanitizer, in a build of their own; run even when the run above
# failed, so that both results are seen.
tsan_status=0
scripts/tsan.sh || tsan_status=$?
if [[ $status -eq 0 ]]; then status=$tsan_status; fi

if [[ $status -eq 0 && "${TOLVO_SKIP_FUZZ:-0}" != 1 ]] && command -v clang++ >/dev/null; then
  scripts/fuzz.sh "${TOLVO_FUZZ_SECONDS:-60}" || status=$?
fi
exit $status

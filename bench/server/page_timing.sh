#!/usr/bin/env bash
# The tablet page's timing goals in Chromium: syllables and chords within
# 30 ms of their time at p90 (no syllable over 60 ms) at offsets 0 and
# +500 ms, measured from the page's own paint against the server's song
# clock, with 1, 5 and 20 pages open at once (TOLVO_TIMING_PAGES_LIST to
# choose others). The test run checks a looser bound (it shares the
# machine); run this on a quiet machine.
#   bench/server/page_timing.sh BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: page_timing.sh BUILD_DIR}" && pwd)
export TOLVO_TIMING_GOALS=1 QT_QPA_PLATFORM=offscreen
failed=0
for pages in ${TOLVO_TIMING_PAGES_LIST:-1 5 20}; do
  echo "== $pages page(s)"
  TOLVO_TIMING_PAGES=$pages bash "$src/tests/browser/run_viewer_test.sh" "$build/bench-page-timing" \
    viewer_tablet_test.js "$build/tests/viewer_test_server" \
    "$src/tests/browser/data/viewer_karaoke.kar" "$src/tests/browser/data/viewer_second.kar" || failed=1
done
exit "$failed"

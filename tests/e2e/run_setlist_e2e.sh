#!/usr/bin/env bash
# Runs the setlist end-to-end test on a fresh Xvfb display.
#   run_setlist_e2e.sh TOLVO RECORDER CLOSER ARTIFACT_DIR
# Exits 77 (skipped) only when xvfb-run or xdotool is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tolvo=$1 recorder=$2 closer=$3 artifacts=$4

if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
  echo "xvfb-run or xdotool is not installed: setlist end-to-end test skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvo-setlist-e2e.XXXXXX")
# The driver ends its own processes; the folder goes whatever happened.
trap 'rm -rf "$work"' EXIT
run_on_fresh_display() {
  # Large enough for the 900 x 750 window; xvfb-run's default is 640 x 480.
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    python3 -B "$here/setlist_e2e.py" --tolvo "$tolvo" --recorder "$recorder" --closer "$closer" \
    --work "$work/$1" --artifacts "$artifacts"
}
# Status 3: the display xvfb-run picked did not answer (two runs can pick
# the same free number at once); one more try on another.
status=0
run_on_fresh_display first || status=$?
if [[ $status -eq 3 ]]; then
  status=0
  run_on_fresh_display second || status=$?
fi
exit $status

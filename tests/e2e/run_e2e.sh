#!/usr/bin/env bash
# Runs one end-to-end driver (window_e2e.py, setlist_e2e.py) on a fresh Xvfb
# display.
#   run_e2e.sh DRIVER TOLVO RECORDER CLOSER ARTIFACT_DIR [TOOL...]
# Exits 77 (skipped) only when xvfb-run or one of the TOOLs the driver needs
# is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver=$1 tolvo=$2 recorder=$3 closer=$4 artifacts=$5
shift 5

for tool in xvfb-run "$@"; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed: end-to-end test $driver skipped"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvo-e2e.XXXXXX")
# The driver ends its own processes; the folder goes whatever happened.
trap 'rm -rf "$work"' EXIT
run_on_fresh_display() {
  # Large enough for the 900 x 750 window; xvfb-run's default is 640 x 480.
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    python3 -B "$here/$driver" --tolvo "$tolvo" --recorder "$recorder" --closer "$closer" \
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

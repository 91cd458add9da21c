#!/usr/bin/env bash
# Runs the single-instance test of the real program on a fresh Xvfb display.
#   run_single_instance.sh TOLVO CLOSER
# Exits 77 (skipped) only when xvfb-run is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tolvo=$1 closer=$2

if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is not installed: single-instance test skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvo-single.XXXXXX")
trap 'rm -rf "$work"' EXIT
run_on_fresh_display() {
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    python3 -B "$here/single_instance_e2e.py" --tolvo "$tolvo" --closer "$closer" --work "$work/$1"
}
# Status 3: the display xvfb-run picked did not answer; one more try.
status=0
run_on_fresh_display first || status=$?
if [[ $status -eq 3 ]]; then
  status=0
  run_on_fresh_display second || status=$?
fi
exit $status

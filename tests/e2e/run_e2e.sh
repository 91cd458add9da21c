#!/usr/bin/env bash
# Runs one end-to-end driver (window_e2e.py, setlist_e2e.py) on a fresh Xvfb
# display.
#   run_e2e.sh DRIVER TOLVO RECORDER CLOSER ARTIFACT_DIR [TOOL...]
# Exits 77 (skipped) only when Xvfb or one of the TOOLs the driver needs
# is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver=$1 tolvo=$2 recorder=$3 closer=$4 artifacts=$5
shift 5

for tool in Xvfb "$@"; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed: end-to-end test $driver skipped"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvo-e2e.XXXXXX")
# The driver ends its own processes; the folder goes whatever happened.
trap 'rm -rf "$work"' EXIT
bash "$here/../support/with_xvfb.sh" python3 -B "$here/$driver" --tolvo "$tolvo" --recorder "$recorder" \
  --closer "$closer" --work "$work/run" --artifacts "$artifacts"

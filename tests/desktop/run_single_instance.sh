#!/usr/bin/env bash
# Runs the single-instance test of the real program on a fresh Xvfb display.
#   run_single_instance.sh TOLVO CLOSER
# Exits 77 (skipped) only when Xvfb is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tolvo=$1 closer=$2

if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed: single-instance test skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvo-single.XXXXXX")
trap 'rm -rf "$work"' EXIT
bash "$here/../support/with_xvfb.sh" python3 -B "$here/single_instance_e2e.py" --tolvo "$tolvo" \
  --closer "$closer" --work "$work/run"

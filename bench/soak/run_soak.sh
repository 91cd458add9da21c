#!/usr/bin/env bash
# Runs the gig soak (soak.py) on a fresh Xvfb display, in a mount namespace
# of its own so that the data folder can be a small tmpfs the soak fills.
#   run_soak.sh TOLVO RECORDER CLOSER SURFACE ARTIFACT_DIR [SOAK OPTION...]
# Exits 77 (skipped) only when Xvfb, xdotool or the packaged songs are
# missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed: soak skipped"
    exit 77
  fi
done

if [[ -z "${TOLVO_SOAK_IN_NAMESPACE:-}" ]]; then
  # The tmpfs mounted inside vanishes with the namespace. Where mounting
  # is not allowed the soak runs without the full-disk fault.
  if unshare -m --propagation private true 2>/dev/null; then
    TOLVO_SOAK_IN_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
  fi
  echo "no private mount namespace here: the full-disk fault will be skipped"
fi

tolvo=$1 recorder=$2 closer=$3 surface=$4 artifacts=$5
shift 5
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvo-soak.XXXXXX")
cleanup() {
  umount "$work/run/data" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
bash "$source_dir/tests/support/with_xvfb.sh" python3 -B "$here/soak.py" --tolvo "$tolvo" --recorder "$recorder" \
  --closer "$closer" --surface "$surface" --jack-script "$source_dir/scripts/jack-server.sh" \
  --work "$work/run" --artifacts "$artifacts" "$@"

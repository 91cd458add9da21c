#!/usr/bin/env bash
# Arrival timing of the JACK output port beside RtMidi's, at 64 and 1024
# frames: starts a JACK server (dummy driver) of its own for each period and
# runs bench_jack_arrival against it.
# Usage: bench/engine/jack_arrival.sh BUILD_DIR [NOTES]
set -uo pipefail
build=${1:?build directory}
notes=${2:-1000}
here=$(cd "$(dirname "$0")/../.." && pwd)
export JACK_NO_START_SERVER=1
status=0
for period in 64 1024; do
  name="tolvo-bench-arrival-$$-p$period"
  state=$(mktemp -d)
  TOLVO_JACK_NAME=$name TOLVO_JACK_PERIOD=$period "$here/scripts/jack-server.sh" start "$state" >/dev/null || exit 1
  JACK_DEFAULT_SERVER=$name "$build/bench/bench_jack_arrival" "$notes" || status=1
  TOLVO_JACK_NAME=$name "$here/scripts/jack-server.sh" stop "$state"
  rm -rf "$state"
  echo
done
exit $status

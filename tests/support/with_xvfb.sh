#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own.
#   with_xvfb.sh COMMAND [ARG...]
# Xvfb picks a free display itself (-displayfd) and says so only once it
# accepts connections, so two runs never share a number and nobody connects
# too early. The server is waited for at the end: one that is still shutting
# down must not clean up after a newer one.
set -uo pipefail
dir=$(mktemp -d "${TMPDIR:-/tmp}/tolvo-xvfb.XXXXXX")
# Large enough for the 900 x 750 window. -noreset: by default the server
# resets when its last client leaves, and a program started in that moment
# (the next run of a driver) cannot connect.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
finish() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap finish EXIT
for _ in $(seq 1 200); do
  [[ -s "$dir/display" ]] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb did not start:"; cat "$dir/xvfb.log"; exit 1
  fi
  sleep 0.05
done
number=$(head -n 1 "$dir/display")
if [[ -z "$number" ]]; then echo "Xvfb named no display"; cat "$dir/xvfb.log"; exit 1; fi
DISPLAY=":$number" "$@"

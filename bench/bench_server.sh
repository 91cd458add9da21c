#!/usr/bin/env bash
# Load test of the lyrics server: wrk with 30 connections, one request per
# connection, against /api/lyrics while a song of 100 lines and 200 chords
# plays to no port; the playback worker's send lateness is measured once
# without and once under that load. Loopback only.
#   bench_server.sh BENCH_BINARY [SECONDS]
set -euo pipefail
bin=$1
seconds=${2:-10}
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

coproc SERVER { "$bin" 2>"$work/server.log"; }
read -r -u "${SERVER[0]}" _ port
url="http://127.0.0.1:$port/api/lyrics"

ask() {
  echo "$1" >&"${SERVER[1]}"
  read -r -u "${SERVER[0]}" answer
  echo "$answer"
}

ask play >/dev/null
sleep "$seconds"
idle=$(ask "report idle")

bytes="?"
if command -v curl >/dev/null; then bytes=$(curl -s "$url" | wc -c); fi
ask play >/dev/null
wrk -t2 -c30 -d"${seconds}s" --latency -H "Connection: close" "$url" >"$work/wrk.txt"
load=$(ask "report load")
exec {SERVER[1]}>&-
wait "$SERVER_PID" || true

cat "$work/wrk.txt"
rps=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")
p99=$(awk '$1 == "99%" {print $2}' "$work/wrk.txt")
errors=$(grep -E 'Socket errors|Non-2xx' "$work/wrk.txt" || echo "none")
echo
echo "answer size:      $bytes bytes"
echo "requests/s:       $rps"
echo "latency p99:      $p99"
echo "connection errors: $errors"
echo "worker idle:      $idle"
echo "worker under load: $load"

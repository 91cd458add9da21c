#!/usr/bin/env bash
# Load test of the lyrics server: wrk with 30 connections, one request per
# connection, against /api/lyrics while a song of 100 lines and 200 chords
# plays to no port; the playback worker's send lateness is measured once
# without and once under that load. Then the tablets' steady state: 30 kept
# connections polling /api/state, its bytes per poll and the serving
# thread's CPU per poll, beside nginx serving the same state from a file
# when nginx is installed. Loopback only.
#   bench_server.sh BENCH_BINARY [SECONDS]
set -euo pipefail
bin=$1
seconds=${2:-10}
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

coproc SERVER { exec "$bin" 2>"$work/server.log"; }
server_pid=$SERVER_PID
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
# CPU time (clock ticks) of each of the server's threads.
thread_ticks() {
  for t in /proc/"$server_pid"/task/*; do
    awk -v tid="${t##*/}" '{print tid, $14 + $15}' "$t/stat"
  done | sort
}

ask play >/dev/null
thread_ticks >"$work/ticks.before"
wrk -t2 -c30 -d"${seconds}s" --latency -H "Connection: close" "$url" >"$work/wrk.txt"
thread_ticks >"$work/ticks.after"
load=$(ask "report load")

# Steady state of a stage of tablets: small polls on kept connections.
state_url="http://127.0.0.1:$port/api/state"
poll_bytes="?"
if command -v curl >/dev/null; then
  curl -s "$state_url" >"$work/state.json"
  poll_bytes=$(curl -s -o /dev/null -w '%{size_header} + %{size_download} (answer) + %{size_request} (request)' "$state_url")
fi
thread_ticks >"$work/ticks.before"
wrk -t2 -c30 -d"${seconds}s" --latency "$state_url" >"$work/wrk_state.txt"
thread_ticks >"$work/ticks.after"
state_polls=$(awk '/requests in/ {print $1}' "$work/wrk_state.txt")
state_busiest=$(join "$work/ticks.before" "$work/ticks.after" | awk '{d = $3 - $2; if (d > m) m = d} END {print m + 0}')

nginx_line="nginx is not installed: no comparison"
if command -v nginx >/dev/null && [[ -s "$work/state.json" ]]; then
  mkdir -p "$work/nginx/html"
  cp "$work/state.json" "$work/nginx/html/state.json"
  printf '%s\n' 'worker_processes 1;' 'daemon off;' "pid $work/nginx/nginx.pid;" "error_log $work/nginx/error.log;" \
    'events { worker_connections 256; }' \
    "http { access_log off; server { listen 127.0.0.1:18765; root $work/nginx/html; } }" >"$work/nginx/nginx.conf"
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  sleep 1
  nginx_worker=$(pgrep -P "$nginx_pid" | head -1)
  before=$(awk '{print $14 + $15}' "/proc/$nginx_worker/stat")
  wrk -t2 -c30 -d"${seconds}s" "http://127.0.0.1:18765/state.json" >"$work/wrk_nginx.txt"
  after=$(awk '{print $14 + $15}' "/proc/$nginx_worker/stat")
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_polls=$(awk '/requests in/ {print $1}' "$work/wrk_nginx.txt")
  nginx_line=$(awk -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" -v n="$nginx_polls" \
    'BEGIN {if (n > 0) printf "%.1f us CPU per poll", t / hz / n * 1e6}')
fi
exec {SERVER[1]}>&-
wait "$server_pid" || true

cat "$work/wrk.txt"
rps=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")
p99=$(awk '$1 == "99%" {print $2}' "$work/wrk.txt")
errors=$(grep -E 'Socket errors|Non-2xx' "$work/wrk.txt" || echo "none")
# The serving thread is the one that worked hardest during the run. Its CPU
# time per answer says what one core can serve when the load generator does
# not share the machine's cores with it.
hz=$(getconf CLK_TCK)
answers=$(awk '/requests in/ {print $1}' "$work/wrk.txt")
busiest=$(join "$work/ticks.before" "$work/ticks.after" | awk '{d = $3 - $2; if (d > m) m = d} END {print m + 0}')
per_answer=$(awk -v t="$busiest" -v hz="$hz" -v n="$answers" 'BEGIN {if (n > 0) printf "%.1f", t / hz / n * 1e6; else print "?"}')
capacity=$(awk -v t="$busiest" -v hz="$hz" -v n="$answers" 'BEGIN {if (t > 0) printf "%.0f", n * hz / t; else print "?"}')
echo
echo "answer size:      $bytes bytes"
echo "requests/s:       $rps"
echo "latency p99:      $p99"
echo "connection errors: $errors"
echo "serving thread:   $per_answer us CPU per answer (one core: $capacity answers/s)"
echo "worker idle:      $idle"
echo "worker under load: $load"
echo
echo "steady state, 30 kept connections polling /api/state:"
cat "$work/wrk_state.txt"
echo "bytes per poll:   $poll_bytes"
echo "serving thread:   $(awk -v t="$state_busiest" -v hz="$hz" -v n="$state_polls" 'BEGIN {if (n > 0) printf "%.1f", t / hz / n * 1e6; else print "?"}') us CPU per poll"
echo "nginx, same state: $nginx_line"

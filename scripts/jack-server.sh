#!/usr/bin/env bash
# Starts or stops the JACK server (dummy driver) that the MIDI tests talk to.
# Usage: scripts/jack-server.sh start|stop [STATE_DIR]
# The server gets its own name so that a stale or foreign server never
# answers; clients find it through JACK_DEFAULT_SERVER=tolvo-test.
# TOLVO_JACK_PERIOD sets the period in frames (64 when unset).
set -uo pipefail
name=${TOLVO_JACK_NAME:-tolvo-test}
period=${TOLVO_JACK_PERIOD:-64}
state=${2:-${TMPDIR:-/tmp}/tolvo-jack}
mkdir -p "$state"
pidfile="$state/jackd.pid"
export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="$name"

stop() {
  if [[ -f "$pidfile" ]]; then
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    rm -f "$pidfile"
  fi
}

case "${1:-}" in
  start)
    stop
    # A killed server leaves its shared-memory files behind and the next
    # start would fail with "server already active".
    # Only this name's files: other servers' names may begin with it.
    rm -rf /dev/shm/jack-*"$name" /dev/shm/jack-*"$name"_* /dev/shm/jack_"$name"_* 2>/dev/null
    rm -rf "/dev/shm/jack-$(id -u)/$name" 2>/dev/null
    nohup jackd -n "$name" -t 2000 -d dummy -r 48000 -p "$period" -C 0 -P 2 \
      >"$state/jackd.log" 2>&1 </dev/null &
    echo $! >"$pidfile"
    for _ in $(seq 1 100); do
      if jack_lsp >/dev/null 2>&1; then echo "jackd '$name' up (pid $(cat "$pidfile"))"; exit 0; fi
      sleep 0.05
    done
    echo "jackd did not come up:"; cat "$state/jackd.log"; exit 1
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop [STATE_DIR]"; exit 2 ;;
esac

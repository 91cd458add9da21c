#!/usr/bin/env bash
# Runs one of the viewer's browser tests: installs playwright-core (never a
# browser) into WORK_DIR, then drives Debian's Chromium against the test
# server. Screenshots are left in WORK_DIR.
#   run_viewer_test.sh WORK_DIR TEST_SCRIPT SERVER_BINARY SONG_A SONG_B
# Exits 77 (skipped) only when Chromium is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
script=$2
shift 2

chromium=${CHROMIUM:-$(command -v chromium || true)}
if [[ -z "$chromium" ]]; then
  echo "chromium is not installed: browser test skipped"
  exit 77
fi

mkdir -p "$work"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [[ ! -d "$work/node_modules/playwright-core" ]]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  # The registry may be out of reach; a copy installed earlier still serves.
  if ! (cd "$work" && npm ci --no-audit --no-fund --prefer-offline >npm.log 2>&1); then
    if [[ ! -d "$work/node_modules/playwright-core" ]]; then
      cat "$work/npm.log"
      exit 1
    fi
    echo "npm ci failed; using the playwright-core installed before"
  fi
fi

export CHROMIUM="$chromium"
export NODE_PATH="$work/node_modules"
exec node "$here/$script" "$@" "$work"

#!/usr/bin/env bash
# Installs what is missing, builds Tolvo and starts it. Arguments are passed
# to the program (for example a song to open).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVO_BUILD_TESTS=OFF -DTOLVO_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target Tolvo
exec build/app/Tolvo "$@"

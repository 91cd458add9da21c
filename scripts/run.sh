#!/usr/bin/env bash
# Installs what is missing, builds Tolvo and starts it. Arguments are passed
# to the program (for example a song to open).
set -euo pipefail
# Songs named relative to where the user stands must still be found once the
# program runs in its resource folder.
args=()
for a in "$@"; do
  if [[ -e "$a" ]]; then args+=("$(realpath -- "$a")"); else args+=("$a"); fi
done
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVO_BUILD_TESTS=OFF -DTOLVO_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target Tolvo
# A development build finds its resources (window icon, a bundled SoundFont)
# in the folder it runs in.
cd resources
exec ../build/app/Tolvo ${args[@]+"${args[@]}"}

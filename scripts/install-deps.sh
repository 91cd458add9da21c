#!/usr/bin/env bash
# Installs the Debian packages Tolvo needs to build, run and test, skipping
# what is already there (naming an installed package would upgrade it).
# Usage: scripts/install-deps.sh [--test]
set -euo pipefail

# file: CPack's Debian package generator uses it to find the programs whose
# library dependencies it works out. ableton-link-dev: header-only (it
# brings libasio-dev), so the package that is built needs nothing of it.
pkgs=(build-essential cmake ninja-build pkg-config file
      qt6-base-dev qt6-svg-dev librtmidi-dev libfluidsynth-dev libfluidsynth3
      jackd2 libjack-jackd2-dev libcpp-httplib-dev timgm6mb-soundfont
      libqrencode-dev libavahi-client-dev ableton-link-dev)
if [[ "${1:-}" == "--test" ]]; then
  pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
         clang libclang-rt-14-dev chromium wrk imagemagick
         python3 libxcb1-dev xdotool
         # The Link tests join namespaces with veth pairs.
         iproute2 util-linux
         desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl
         lintian
         # Real songs for the loader sweep, and an independent reader to
         # compare their lengths with.
         python3-mido planetblupi-music-midi mma playmidi
         # Joining tablets: a QR decoder reads the window's code back, and
         # a private Avahi daemon (on its own D-Bus system bus, in a network
         # namespace with a veth pair) answers avahi-browse.
         zbar-tools avahi-daemon avahi-utils dbus-daemon iproute2)
  command -v npm >/dev/null || pkgs+=(nodejs npm)
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get update -q
  # jackd2 and libjack-jackd2-dev are named with librtmidi-dev so that apt
  # does not pick the clashing JACK1 packages.
  $SUDO apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends \
    "${missing[@]}" jackd2 libjack-jackd2-dev
fi

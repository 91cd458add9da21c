#!/usr/bin/env bash
# The Debian package, built by CPack from this build folder: its control
# fields, its runtime dependencies (and no build-only ones), its files in
# their FHS places, lintian's verdict, and apt's view of installing it.
#   check_deb.sh BUILD_DIR SANITIZED(1|0)
# A sanitizer build links the sanitizer runtimes, so its package depends on
# them too; only then are they accepted.
set -euo pipefail
build=$1 sanitized=$2
app_id=org.tolvo.Tolvo
fails=0
ok() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; fails=$((fails + 1)); }
command -v cpack >/dev/null || { echo "cpack is missing"; exit 1; }
for tool in dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvo-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Compression only costs time here; what goes into the package is the same.
if ! (cd "$build" && cpack -G DEB -B "$work" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip) >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
deb=$(ls "$work"/tolvo_*.deb)
ok "cpack built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tolvo ]] && ok "Package: tolvo" || fail "Package: $(field Package)"
[[ $(field Version) == 0.9.7 ]] && ok "Version: 0.9.7" || fail "Version: $(field Version)"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] && ok "Architecture: $(field Architecture)" \
  || fail "Architecture: $(field Architecture)"
[[ $(field Section) == sound ]] && ok "Section: sound" || fail "Section: $(field Section)"
[[ $(field Recommends) == *avahi-daemon* ]] && ok "recommends avahi-daemon" || fail "Recommends: $(field Recommends)"
[[ -n $(field Maintainer) && -n $(field Description) ]] && ok "Maintainer and Description are set" \
  || fail "Maintainer or Description is empty"

# Depends as a list of alternatives groups, one per line.
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//')
echo "Depends:"
sed 's/^/        /' <<<"$depends"
has_dep() { grep -Eq "(^|\| )$1( |$)" <<<"$depends"; }
# Linked (found by dpkg-shlibdeps) and loaded at run time (named by us).
for pkg in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6svg6 librtmidi6 libfluidsynth3 \
           libqrencode4 libavahi-client3 timgm6mb-soundfont sf2-soundfont-gm libjack-jackd2-0 qt6-qpa-plugins; do
  has_dep "$pkg" && ok "depends on $pkg" || fail "no dependency on $pkg"
done
bad=$(grep -E -- '-dev( |$)|(^|\| )(cmake|ninja-build|build-essential|pkg-config|g\+\+|gcc|libgtest|libgmock|libbenchmark)' \
      <<<"$depends" || true)
[[ -z $bad ]] && ok "no build-only dependency" || fail "build-only dependencies: $bad"
if [[ $sanitized != 1 ]]; then
  bad=$(grep -E 'libasan|libubsan|libtsan' <<<"$depends" || true)
  [[ -z $bad ]] && ok "no sanitizer runtime dependency" || fail "sanitizer runtimes in Depends: $bad"
fi

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/Tolvo ./usr/bin/tolvo-play ./usr/bin/tolvo-check ./usr/share/tolvo/Icon/icon.ico \
         ./usr/share/applications/$app_id.desktop ./usr/share/metainfo/$app_id.metainfo.xml \
         ./usr/share/mime/packages/$app_id.xml ./usr/share/icons/hicolor/scalable/apps/$app_id.svg \
         ./usr/share/icons/hicolor/48x48/apps/$app_id.png ./usr/share/doc/tolvo/copyright \
         ./usr/share/doc/tolvo/changelog.gz ./usr/share/man/man1/Tolvo.1.gz; do
  grep -qxF "$f" <<<"$files" && ok "packs $f" || fail "does not pack $f"
done
stray=$(grep -vE '^\./usr/(bin|share)/' <<<"$files" | grep -vxF -e ./ -e ./usr/ || true)
[[ -z $stray ]] && ok "nothing outside /usr/bin and /usr/share" || fail "files elsewhere: $stray"

if command -v lintian >/dev/null; then
  lint=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
  [[ -n $lint ]] && sed 's/^/        /' <<<"$lint"
  errors=$(grep -E '^E: ' <<<"$lint" || true)
  [[ -z $errors ]] && ok "lintian finds no error" || fail "lintian errors: $errors"
else
  echo "lintian is not installed: its check is left out"
fi

# apt's own dependency resolution, without installing anything; needs the
# package lists (apt-get update).
if compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  if out=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1); then
    ok "apt can install it (simulated)"
  else
    fail "apt cannot install it: $(tail -5 <<<"$out")"
  fi
else
  echo "no apt package lists: the simulated install is left out"
fi

if ((fails)); then
  echo "$fails check(s) failed"
  exit 1
fi

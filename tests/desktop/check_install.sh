#!/usr/bin/env bash
# The installed program as a desktop sees it: cmake --install into a DESTDIR,
# then the desktop entry and the AppStream file through their validators, the
# icons at the sizes their folders claim, the karaoke file type through
# xdg-mime, and the installed programs run from there.
#   check_install.sh BUILD_DIR SONG.mid
# Binds the lyrics port 8765 while the installed Tolvo runs.
set -euo pipefail
build=$1 song=$2
app_id=org.tolvo.Tolvo
fails=0
ok() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; fails=$((fails + 1)); }
need() { command -v "$1" >/dev/null || { echo "$1 is missing (scripts/install-deps.sh --test installs it)"; exit 1; }; }
for tool in desktop-file-validate appstreamcli update-mime-database update-desktop-database xdg-mime mimetype; do
  need "$tool"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvo-install.XXXXXX")
tolvo_pid=
cleanup() {
  [[ -n $tolvo_pid ]] && kill -9 "$tolvo_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
dest=$work/dest
share=$dest/usr/share
DESTDIR=$dest cmake --install "$build" --prefix /usr >"$work/install.log"

# --- Files in their places, and the validators' word on them.
for f in bin/Tolvo bin/tolvo-play bin/tolvo-check share/tolvo/Icon/icon.ico \
         share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
         share/mime/packages/$app_id.xml share/icons/hicolor/scalable/apps/$app_id.svg \
         share/doc/tolvo/copyright share/doc/tolvo/changelog.gz; do
  [[ -e $dest/usr/$f ]] && ok "installed usr/$f" || fail "usr/$f is not installed"
done
if out=$(desktop-file-validate "$share/applications/$app_id.desktop" 2>&1) && [[ -z $out ]]; then
  ok "desktop-file-validate passes"
else
  fail "desktop-file-validate: $out"
fi
# --no-net: the screenshot lives on the project's website.
if out=$(appstreamcli validate --no-net "$share/metainfo/$app_id.metainfo.xml" 2>&1); then
  ok "appstreamcli validate passes"
else
  fail "appstreamcli validate: $out"
fi
grep -q '<release version="0.9.7"' "$share/metainfo/$app_id.metainfo.xml" \
  && ok "the AppStream file names release 0.9.7" || fail "no release 0.9.7 in the AppStream file"

# Each PNG is the size its folder says; a theme scales a wrong one blurrily.
if out=$(python3 - "$share/icons/hicolor" "$app_id" <<'EOF'
import struct, sys
from pathlib import Path
root, app_id = Path(sys.argv[1]), sys.argv[2]
found = []
for png in sorted(root.glob(f"*x*/apps/{app_id}.png")):
    data = png.read_bytes()
    w, h = struct.unpack(">II", data[16:24])
    want = png.parent.parent.name
    if data[:8] != b"\x89PNG\r\n\x1a\n" or f"{w}x{h}" != want:
        sys.exit(f"{png}: {w}x{h}, folder says {want}")
    found.append(w)
missing = {16, 24, 32, 48, 64, 128, 256} - set(found)
if missing:
    sys.exit(f"no icon of size {sorted(missing)}")
print(" ".join(map(str, sorted(found))))
EOF
); then ok "hicolor icons at their sizes: $out"; else fail "icons: $out"; fi

# --- The karaoke file type and the program that opens it. xdg-mime's
# generic back end lets the lowest-priority folder win when two types claim
# one extension, so the temporary database holds the system's MIDI type
# beside ours, as the installed system's single database does.
export XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config XDG_DATA_DIRS=$work/no-system-data
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
mkdir -p "$XDG_DATA_HOME/mime/packages" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cp /usr/share/mime/packages/freedesktop.org.xml "$share/mime/packages/$app_id.xml" "$XDG_DATA_HOME/mime/packages/"
cp "$share/applications/$app_id.desktop" "$XDG_DATA_HOME/applications/"
PKGSYSTEM_ENABLE_FSYNC=0 update-mime-database "$XDG_DATA_HOME/mime" >/dev/null 2>&1
update-desktop-database "$XDG_DATA_HOME/applications" >/dev/null 2>&1
cp "$song" "$work/Song.kar"
cp "$song" "$work/Song.mid"
got=$(xdg-mime query filetype "$work/Song.kar")
[[ $got == audio/x-karaoke-midi ]] && ok "xdg-mime: a .kar is $got" || fail "xdg-mime: a .kar is '$got'"
got=$(xdg-mime query filetype "$work/Song.mid")
[[ $got == audio/midi ]] && ok "xdg-mime: a .mid is still $got" || fail "xdg-mime: a .mid is '$got'"
for type in audio/x-karaoke-midi audio/midi; do
  got=$(xdg-mime query default "$type")
  [[ $got == "$app_id.desktop" ]] && ok "$type opens in $got" || fail "$type opens in '$got'"
done
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS

# --- The installed programs, run from the DESTDIR. An installed copy counts
# as the packaged program (no development notice) and finds its resource
# folder beside its bin folder.
export HOME=$work/home TOLVO_DATA_DIR=$work/data XDG_RUNTIME_DIR=$work/runtime
export JACK_DEFAULT_SERVER=tolvo-absent JACK_NO_START_SERVER=1 TOLVO_AUDIO_DRIVER=none
mkdir -p "$HOME" "$TOLVO_DATA_DIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
out=$("$dest/usr/bin/tolvo-check" "$song" 2>&1) || true
[[ $out == *'"ok": true'* && $out == *'"tier": "strict"'* && $out != *'[DEV]'* ]] \
  && ok "installed tolvo-check reads the song" || fail "installed tolvo-check: $out"
out=$("$dest/usr/bin/tolvo-play" --list 2>&1) && status=0 || status=$?
[[ $status -eq 0 && $out != *'[DEV]'* ]] && ok "installed tolvo-play --list runs" \
  || fail "installed tolvo-play --list (status $status): $out"
if /sbin/ldconfig -p 2>/dev/null | grep -q 'libfluidsynth\.so\.3 '; then
  [[ $out == *'Tolvo Internal GM (FluidSynth)'* ]] && ok "it offers the internal synthesizer" \
    || fail "tolvo-play --list does not offer the internal synthesizer: $out"
fi

# The window program: the window icon comes from the installed resource
# folder; the program is ended as a logout ends it. The song given to it is
# opened once the event loop runs, so seeing it served means the program is
# fully up (and ready for the signal).
QT_QPA_PLATFORM=offscreen "$dest/usr/bin/Tolvo" "$work/Song.kar" >"$work/tolvo.out" 2>&1 &
tolvo_pid=$!
if python3 - <<'EOF'
import json, time, urllib.request
until = time.monotonic() + 30
while time.monotonic() < until:
    try:
        with urllib.request.urlopen("http://127.0.0.1:8765/api/lyrics", timeout=2) as r:
            if json.loads(r.read()).get("title") == "Song.kar":
                raise SystemExit(0)
    except (OSError, ValueError):
        pass
    time.sleep(0.1)
raise SystemExit(1)
EOF
then ok "installed Tolvo runs and serves its song's lyrics"; else fail "installed Tolvo did not come up"; fi
kill -TERM "$tolvo_pid" 2>/dev/null || true
status=0
wait "$tolvo_pid" || status=$?
tolvo_pid=
[[ $status -eq 0 ]] && ok "installed Tolvo ended with status 0" || fail "installed Tolvo ended with $status"
redirected=${XDG_STATE_HOME:-$HOME/.local/state}/Tolvo/tolvo.log
[[ -s $redirected ]] && ok "installed Tolvo logs as the packaged program ($redirected)" \
  || fail "installed Tolvo did not redirect its output: $(tail -5 "$work/tolvo.out")"
logs=$(cat "$redirected" "$TOLVO_DATA_DIR/tolvo.log" 2>/dev/null || true)
[[ $logs != *'[ICON]'* && $logs != *'[DEV]'* ]] && ok "it found its window icon" \
  || fail "the installed Tolvo's log: $(grep -E '\[ICON\]|\[DEV\]' <<<"$logs")"

if ((fails)); then
  echo "$fails check(s) failed"
  exit 1
fi

"""A show played from a setlist by the real program on an Xvfb display: a
setlists.xml of three short songs (the second with a fixed transpose of +3),
with a damaged file before the second and, before the third, a song whose
file is deleted while the second plays (after the program prepared it as
the next song). Continuous play on, the first song started from the song
list with the keyboard, and the MIDI recorded on the JACK test server. The
three songs must arrive in order, the second moved up 3 semitones, the two
that cannot play skipped, and nothing after the last; /api/lyrics says
while the last plays that nothing follows. A screenshot of the window with
the setlist filled is kept.

Runs on a private Xvfb display (DISPLAY set); run_e2e.sh starts it.
"""
import os
import subprocess
import sys
import time
from pathlib import Path
from xml.sax.saxutils import quoteattr

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from e2e_support import (run_driver, START_TIMEOUT, VIRTUAL_OUTPUT, Fatal,  # noqa: E402
                         Run, check, lyrics_or_none, port_taken, wait_for, LYRICS_PORT)
from smf_write import conductor_120, song, track  # noqa: E402

STEP_S = 0.25
NOTES = 8            # note-ons per song: two seconds each
FIXED_TRANSPOSE = 3
# Pitches per song, apart from each other also after the second is moved.
SONGS = [("First Song.mid", [60, 61]), ("Second Song.mid", [64, 65]), ("Third Song.mid", [72, 73])]
DAMAGED = "Damaged.mid"      # stands before the second song
VANISHING = "Vanishing.mid"  # stands before the third; deleted while the second plays
QUIET_AFTER_END = 1.5
# The setlist's gap between songs: continuous play waits it after a song
# has rung out.
GAP_S = 1.0


def song_bytes(pitches):
    events = [(0.0, bytes([0xC0, 0]))]
    for step in range(NOTES):
        pitch = pitches[step % len(pitches)]
        events.append((step * STEP_S, bytes([0x90, pitch, 90])))
        events.append((step * STEP_S + STEP_S * 0.8, bytes([0x80, pitch, 0])))
    return song([conductor_120(), track(events)])


class SetlistRun(Run):
    """A start without a file on the command line, on a prepared setlists.xml
    and with continuous play on."""

    def __init__(self, args, procs):
        super().__init__("setlist", args, procs, outputs=[VIRTUAL_OUTPUT],
                         recorder_mode=["--follow", ":TOLVO_OUT"])
        settings = self.data / "settings.xml"
        text = settings.read_text(encoding="utf-8")
        settings.write_text(text.replace("<continuous_play>false</continuous_play>",
                                         "<continuous_play>true</continuous_play>"), encoding="utf-8")
        self.paths = []
        for name, pitches in SONGS:
            path = self.dir / name
            path.write_bytes(song_bytes(pitches))
            self.paths.append(path)
        damaged = self.dir / DAMAGED
        damaged.write_bytes(b"MThd this is no song")
        self.vanishing = self.dir / VANISHING
        self.vanishing.write_bytes(song_bytes([40, 41]))
        order = [(self.paths[0], False), (damaged, False), (self.paths[1], True), (self.vanishing, False),
                 (self.paths[2], False)]
        songs = "".join(
            f"<song path={quoteattr(str(p))}" + (f' transpose="{FIXED_TRANSPOSE}"' if fixed else "") + "/>"
            for p, fixed in order)
        (self.data / "setlists.xml").write_text(
            f'<?xml version="1.0" encoding="utf-8"?>\n<setlists><setlist name="Tonight" gap="{GAP_S}">' + songs
            + "</setlist></setlists>", encoding="utf-8")

    def start_tolvo(self):
        if port_taken(LYRICS_PORT):
            raise Fatal(f"something else listens on port {LYRICS_PORT}; the lyrics server could not start")
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.update(HOME=str(self.home), TOLVO_DATA_DIR=str(self.data),
                   JACK_DEFAULT_SERVER=os.environ.get("JACK_DEFAULT_SERVER", "tolvo-test"),
                   JACK_NO_START_SERVER="1", TOLVO_AUDIO_DRIVER="none")
        self.tolvo = self.procs.start([self.args.tolvo], self.dir / "tolvo.out", env=env)
        self.wait_window()

    def keys(self, *keys):
        """Real key presses (XTest) into the window, which gets the input focus."""
        r = subprocess.run(["xdotool", "windowfocus", "--sync", str(int(self.window_id, 0))],
                           capture_output=True, text=True)
        check(r.returncode == 0, f"the window takes the keyboard focus ({r.stderr.strip()})")
        r = subprocess.run(["xdotool", "key", "--delay", "80", *keys], capture_output=True, text=True)
        check(r.returncode == 0, f"keys {' '.join(keys)} pressed ({r.stderr.strip()})")


def run_setlist(args, procs):
    run = SetlistRun(args, procs)
    run.start_tolvo()
    wait_for("the recorder to follow TOLVO_OUT", lambda: run.recording().connected, START_TIMEOUT)
    # The lengths fill in from the worker; the shot shows them.
    time.sleep(1.0)
    shot = Path(args.artifacts) / "setlist-window.png"
    shot.parent.mkdir(parents=True, exist_ok=True)
    r = subprocess.run(["import", "-window", run.window_id, str(shot)], capture_output=True, text=True)
    check(r.returncode == 0 and shot.exists() and shot.stat().st_size > 0, f"screenshot taken ({r.stderr.strip()})")
    print(f"screenshot: {shot}", flush=True)

    # The song list has the focus at start: Home picks the first song, Enter starts it.
    t_start = time.monotonic()
    run.keys("Home", "Return")

    def playing(title):
        lyr = lyrics_or_none()
        return lyr if lyr and lyr.get("title") == title and lyr.get("playing") else None

    seen_next = {}
    for i, (name, _) in enumerate(SONGS):
        lyr = wait_for(f"{name} playing in /api/lyrics", lambda: playing(name), START_TIMEOUT if i == 0 else 10.0,
                       every=0.05)
        seen_next[name] = lyr.get("next_title")
        if i == 1:
            # The next song has been prepared meanwhile; its file goes now.
            time.sleep(0.8)
            run.vanishing.unlink()
    check(seen_next[SONGS[2][0]] == "", f"/api/lyrics names no next song while the last plays ({seen_next})")
    wait_for("the last song to end", lambda: (lambda l: l if l and not l.get("playing") else None)(lyrics_or_none()),
             10.0)
    t_end = time.monotonic()
    time.sleep(QUIET_AFTER_END)

    run.close_like_a_user()
    time.sleep(0.2)  # JACK hands messages over at the next cycle
    procs.end(run.recorder)
    check_recording(run.recording(), t_start, t_end)


def check_recording(rec, t_start, t_end):
    notes = rec.note_ons(t_start)
    expected = []
    for i, (_, pitches) in enumerate(SONGS):
        shift = FIXED_TRANSPOSE if i == 1 else 0
        expected += [pitches[step % len(pitches)] + shift for step in range(NOTES)]
    got = [p for _, ch, p in notes if ch == 0]
    check(got == expected, f"all three songs arrive in order, the second moved up {FIXED_TRANSPOSE}, the damaged "
                           f"and the vanished song skipped ({len(got)} note-ons: {got})")
    late = rec.note_ons(t_end)
    check(not late, f"nothing plays after the last song ({late[:5]})")
    # The gap the performer hears between songs: from the end of one song
    # (its last note-off) to the first note-on of the next. The song rings
    # out in it: All Notes Off, never All Sound Off.
    starts = [t for t, ch, _ in notes]
    if len(starts) == len(expected):
        gaps = [starts[NOTES * k] - starts[NOTES * k - 1] - STEP_S * 0.8 for k in (1, 2)]
        print(f"song change gaps (JACK loopback): "
              f"{', '.join(f'{g * 1000:.0f} ms' for g in gaps)}", flush=True)
        check(all(g >= GAP_S for g in gaps), f"continuous play keeps the setlist's gap of {GAP_S} s ({gaps})")
        for k in (1, 2):
            between = rec.between(starts[NOTES * k - 1], starts[NOTES * k])
            cut = [m.hex(" ") for _, m in between if len(m) == 3 and m[0] & 0xF0 == 0xB0 and m[1] == 120]
            rung = [m for _, m in between if len(m) == 3 and m[0] & 0xF0 == 0xB0 and m[1] == 123]
            check(not cut and len(rung) == 16,
                  f"song {k} ends with All Notes Off on 16 channels and no All Sound Off ({len(rung)}, {cut[:3]})")


if __name__ == "__main__":
    sys.exit(run_driver(("tolvo", "recorder", "closer", "work", "artifacts"), run_setlist, "*/tolvo.out"))

"""The real Tolvo program on a real X display, played from outside as on
stage: a karaoke file on the command line, play, transpose and stop from the
web remote, the MIDI recorded on the JACK test server, a screenshot, and the
window closed as a user closes it.

Three runs of the program:
  1. output "Virtual Output: TOLVO_OUT": the recorder follows that port, the
     remote drives the song, the lyrics API follows it, the window is closed;
  2. the internal synthesizer together with a port the recorder opened
     before the start, so the reset sent on the first load cannot be missed
     (TOLVO_OUT exists only once the program runs), and the synthesizer's
     child process must be gone once the window is closed;
  3. the same outputs, ended by SIGTERM in the middle of the song.

Runs on a private Xvfb display (DISPLAY set); run_e2e.sh starts it.
"""
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e_song  # noqa: E402
from e2e_support import (run_driver, INTERNAL_SYNTH, NOTES_PER_PHASE, QUIET_AFTER_STOP,  # noqa: E402
                         SOUNDFONT, START_TIMEOUT, VIRTUAL_OUTPUT, Fatal, Run, check,
                         children_of, control, line_texts, lyrics_or_none, wait_for)
from midi_recording import GM_SYSTEM_ON  # noqa: E402


def run_virtual_output(args, procs):
    run = Run("virtual", args, procs, outputs=[VIRTUAL_OUTPUT], recorder_mode=["--follow", ":TOLVO_OUT"])
    run.start_tolvo()
    wait_for("the recorder to follow TOLVO_OUT", lambda: run.recording().connected, START_TIMEOUT)

    first = run.loaded_lyrics()
    check(first["playing"] is False and first["transpose"] == 0,
          f"loaded, not playing, no transpose (playing={first['playing']}, transpose={first['transpose']})")
    check(line_texts(first) == e2e_song.LINES, f"/api/lyrics carries the song's lines ({line_texts(first)})")

    def note_ons_since(t):
        return lambda: len(run.recording().note_ons(t)) >= NOTES_PER_PHASE * 3

    t_play = time.monotonic()
    control("play")
    playing = wait_for("playing in /api/lyrics", lambda: (lambda l: l if l and l["playing"] else None)(lyrics_or_none()))
    check(playing["total"] >= e2e_song.LENGTH_S - 1, f"the song's length is served ({playing['total']:.2f} s)")
    wait_for("note-ons after play", note_ons_since(t_play))
    # Two seconds in: the first line's first syllable (0.5 s) is sung, the
    # last line's last (7 s) is not.
    later = lyrics_or_none() or {}
    lines = later.get("lines") or [[{}]]
    check(later.get("playing") is True and 1.0 < later.get("elapsed", 0) < 7.0,
          f"the position moves while playing (elapsed {later.get('elapsed')})")
    check(lines[0][0].get("played") is True and lines[-1][-1].get("played") is False,
          "the lyric syllables are marked sung in time with the song")

    t_trans = time.monotonic()
    control("trans_set", value=e2e_song.TRANSPOSE)
    moved = wait_for("the transpose in /api/lyrics",
                     lambda: (lambda l: l if l and l["transpose"] == e2e_song.TRANSPOSE else None)(lyrics_or_none()))
    check(moved["playing"] is True, "still playing after the transpose")
    wait_for("transposed note-ons", note_ons_since(time.monotonic()))

    shot = Path(args.artifacts) / "window.png"
    shot.parent.mkdir(parents=True, exist_ok=True)
    r = subprocess.run(["import", "-window", run.window_id, str(shot)], capture_output=True, text=True)
    check(r.returncode == 0 and shot.stat().st_size > 0, f"screenshot taken ({r.stderr.strip()})")
    print(f"screenshot: {shot}", flush=True)

    t_stop = time.monotonic()
    control("stop")
    wait_for("not playing in /api/lyrics",
             lambda: (lambda l: l if l and not l["playing"] else None)(lyrics_or_none()))
    time.sleep(QUIET_AFTER_STOP)  # a stretch of song time that must stay silent

    check(not children_of(run.tolvo.pid), "no synthesizer child with the virtual output chosen")
    t_close = time.monotonic()
    run.close_like_a_user()
    root = run.settings_after_close()
    if root is not None:
        stored = root.findtext("midi/output_text") or ""
        check(stored == "Virtual Output: TOLVO_OUT", f"the virtual output is the stored choice ({stored!r})")
    time.sleep(0.2)  # JACK hands messages over at the next cycle
    procs.end(run.recorder)
    check_virtual_recording(run.recording(), t_play, t_trans, t_stop, t_close)


def check_virtual_recording(rec, t_play, t_trans, t_stop, t_close):
    original, moved = e2e_song.pitches(0), e2e_song.pitches(e2e_song.TRANSPOSE)
    channels = {ch for ch, _ in original}
    bursts = rec.panic_bursts()

    before = rec.note_ons(t1=t_play)
    check(not before, f"no note before play ({len(before)} note-ons)")

    played = rec.note_ons(t_play, t_trans)
    wrong = [(ch, p) for _, ch, p in played if (ch, p) not in original]
    check(len(played) >= NOTES_PER_PHASE and not wrong,
          f"{len(played)} note-ons at the file's pitches while playing (foreign: {wrong[:5]})")
    check({ch for _, ch, _ in played} == channels, "melody, bass and drums all sound")

    trans_panic = next((b for b in bursts if t_trans <= b[0] < t_stop), None)
    if check(trans_panic is not None, "the transpose silences all notes first (panic on 16 channels)"):
        after = rec.note_ons(trans_panic[1], t_stop)
        wrong = [(ch, p) for _, ch, p in after if (ch, p) not in moved]
        check(len(after) >= NOTES_PER_PHASE and not wrong,
              f"{len(after)} note-ons moved up {e2e_song.TRANSPOSE} semitones, drums untouched (wrong: {wrong[:5]})")
        check({ch for _, ch, _ in after} == channels, "all three parts sound after the transpose")

    stop_panic = next((b for b in bursts if b[0] >= t_stop), None)
    if check(stop_panic is not None, "stop sends a panic on all 16 channels"):
        late = rec.note_ons(stop_panic[1])
        check(not late, f"no note-on after the stop's panic ({late[:5]})")
    close_panic = next((b for b in bursts if b[0] >= t_close), None)
    check(close_panic is not None, "closing the window sends a panic")
    if bursts:
        check(not rec.note_ons(bursts[-1][1]), "no note-on after the last panic")


def run_synth_and_port(args, procs):
    port_client = "tolvo-e2e-synth"
    port = f"{port_client}:in"
    run = Run("synth", args, procs, outputs=[INTERNAL_SYNTH, port], recorder_mode=["--virtual", "in"])
    run.start_tolvo()
    run.loaded_lyrics()
    try:
        wait_for("the load's reset", lambda: run.recording().load_reset_at(), START_TIMEOUT)
        check(True, "the load sends GM System On, then resets all 16 channels")
    except Fatal:
        rec = run.recording()
        gm = [i for i, (_, m) in enumerate(rec.messages) if m == GM_SYSTEM_ON]
        check(False, f"the load sends GM System On, then resets all 16 channels "
                     f"({len(rec.messages)} messages recorded, {len(gm)} GM System On; "
                     f"{rec.reset_difference(gm[0]) if gm else 'no GM System On'})")
    check(not run.recording().note_ons(), "nothing sounds after a load without play")
    kids = wait_for("the synthesizer child process", lambda: children_of(run.tolvo.pid), START_TIMEOUT)
    cmdlines = [Path(f"/proc/{k}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace") for k in kids]
    check(any("--multiprocessing" in c for c in cmdlines), f"the synthesizer runs as a child ({cmdlines})")
    run.close_like_a_user()
    root = run.settings_after_close()
    if root is not None:
        stored = root.findtext("midi/output_list") or ""
        check(INTERNAL_SYNTH in stored and port in stored, f"both outputs are still stored ({stored!r})")
    procs.end(run.recorder)



def run_terminated_while_playing(args, procs):
    """SIGTERM in the middle of the song ends it like the close button."""
    port = "tolvo-e2e-sigterm:in"
    run = Run("sigterm", args, procs, outputs=[INTERNAL_SYNTH, port], recorder_mode=["--virtual", "in"])
    run.start_tolvo()
    run.loaded_lyrics()
    wait_for("the synthesizer child process", lambda: children_of(run.tolvo.pid), START_TIMEOUT)
    t_play = time.monotonic()
    control("play")
    wait_for("note-ons after play", lambda: len(run.recording().note_ons(t_play)) >= NOTES_PER_PHASE)
    t_term = time.monotonic()
    run.terminate()
    run.settings_after_close()
    time.sleep(0.2)  # JACK hands messages over at the next cycle
    procs.end(run.recorder)
    rec = run.recording()
    bursts = [b for b in rec.panic_bursts() if b[0] >= t_term]
    if check(bool(bursts), "SIGTERM silences all notes (panic on 16 channels)"):
        check(not rec.note_ons(bursts[-1][1]), "no note-on after that panic")


def run_all(args, procs):
    run_virtual_output(args, procs)
    if Path(SOUNDFONT).exists():
        run_synth_and_port(args, procs)
        run_terminated_while_playing(args, procs)
    else:
        check(False, f"{SOUNDFONT} is missing (package timgm6mb-soundfont)")


if __name__ == "__main__":
    sys.exit(run_driver(("tolvo", "recorder", "closer", "work", "artifacts"), run_all, "*/tolvo.out"))

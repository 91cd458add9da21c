#!/usr/bin/env python3
"""Writes the songs the viewer's browser test plays.

viewer_karaoke.kar: karaoke Text events (leading-space style) with a 7.5 s
gap before the third line, a syllable "<b>", enough lines to scroll, a
chord Marker every 1.5 s and a steady note track; 40 s long.
viewer_second.kar: a short second song, so that "Next" has somewhere to go.
viewer_detected.mid: block chords over a bass and no chord events, so that
the player finds the chords itself: C, Am, F, G, one bar (2 s) each, twice.

Tempo 120 bpm, 480 ticks per beat: 960 ticks per second.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from smf_write import conductor_120, meta, song, track  # noqa: E402


def karaoke(words, chords, length):
    text = track([(t, meta(0x01, w.encode("latin-1"))) for t, w in words])
    marks = track([(t, meta(0x06, f"[{c}]".encode("ascii"))) for t, c in chords])
    notes = []
    t = 0.0
    while t < length:
        notes.append((t, bytes([0x90, 60, 80])))
        notes.append((t + 0.25, bytes([0x80, 60, 0])))
        t += 0.5
    notes.append((length, meta(0x01, b"")))
    return song([conductor_120(), text, marks, track(notes)])


def first_song():
    words = [(0.0, "@KMIDI KARAOKE FILE"), (0.0, "@TViewer test"),
             (1.0, "\\Hel"), (1.5, "lo"), (2.0, " world"),
             (2.5, "/How"), (3.0, " are"), (3.5, " you"),
             (11.0, "/Af"), (11.5, "ter"), (12.0, " the"), (12.5, " gap"),
             (13.5, "/<b>"), (14.0, " is"), (14.5, " text")]
    t = 16.0
    n = 1
    while t < 36.0:
        words += [(t, f"/Line"), (t + 0.3, f" {n}"), (t + 0.6, " goes"), (t + 0.9, " on")]
        t += 1.5
        n += 1
    names = ["C", "G", "Am", "F", "Dm7", "E7", "Bb", "F#m"]
    chords = [(i * 1.5, names[i % len(names)]) for i in range(26)]
    return karaoke(words, chords, 40.0)


def second_song():
    words = [(0.5, "\\Se"), (1.0, "cond"), (1.5, " song")]
    chords = [(0.0, "D"), (2.0, "A")]
    return karaoke(words, chords, 6.0)


def detected_song():
    bars = [(36, [60, 64, 67]), (45, [60, 64, 69]), (41, [60, 65, 69]), (43, [59, 62, 67])]
    notes = []
    for bar in range(8):
        bass, upper = bars[bar % 4]
        t = bar * 2.0
        for n in [bass] + upper:
            notes.append((t, bytes([0x90, n, 80])))
            notes.append((t + 1.9, bytes([0x80, n, 0])))
    words = [(0.5, "\\Found"), (1.0, " in"), (1.5, " the"), (2.0, " notes")]
    return song([conductor_120(), track([(t, meta(0x01, w.encode("ascii"))) for t, w in words]), track(notes)])


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent / "data")
    out.mkdir(parents=True, exist_ok=True)
    (out / "viewer_karaoke.kar").write_bytes(first_song())
    (out / "viewer_second.kar").write_bytes(second_song())
    (out / "viewer_detected.mid").write_bytes(detected_song())


if __name__ == "__main__":
    main()

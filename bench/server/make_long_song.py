#!/usr/bin/env python3
"""Writes a karaoke song of 300 lyric lines (four syllables each, a line every
0.8 s, a chord every 2 s) for measuring the viewer page on a long song.

  make_long_song.py OUTPUT.kar
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "tests" / "support"))
from smf_write import conductor_120, meta, song, track  # noqa: E402

LINES = 300


def main():
    words = [(0.0, "@KMIDI KARAOKE FILE")]
    for n in range(LINES):
        t = 1.0 + n * 0.8
        words += [(t, f"/Sing"), (t + 0.2, f"ing"), (t + 0.4, f" line"), (t + 0.6, f" {n + 1}")]
    end = 1.0 + LINES * 0.8 + 2.0
    names = ["C", "G", "Am", "F", "Dm7", "E7"]
    chords = [(i * 2.0, f"[{names[i % len(names)]}]") for i in range(int(end / 2))]
    notes = []
    t = 0.0
    while t < end:
        notes += [(t, bytes([0x90, 60, 80])), (t + 0.25, bytes([0x80, 60, 0]))]
        t += 0.5
    notes.append((end, meta(0x01, b"")))
    text = track([(t, meta(0x01, w.encode("latin-1"))) for t, w in words])
    marks = track([(t, meta(0x06, c.encode("ascii"))) for t, c in chords])
    Path(sys.argv[1]).write_bytes(song([conductor_120(), text, marks, track(notes)]))


if __name__ == "__main__":
    main()

"""The karaoke song the end-to-end test plays, assembled byte by byte.

Three lyric lines, a melody on channel 1, a bass on channel 2 and a hi-hat on
the drum channel, a note every 0.25 s for 30 s. The pitched notes are chosen
so that the song's pitches and the same pitches moved up by TRANSPOSE share
nothing: a note that escaped the transposition cannot pass for a moved one.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from smf_write import conductor_120, meta, song, track  # noqa: E402

LENGTH_S = 30.0
STEP_S = 0.25

MELODY = (0, [60, 62, 64])   # channel index, pitches in turn
BASS = (1, [36, 43])
DRUMS = (9, [42])            # never transposed
TRANSPOSE = 5

LYRICS = [(0.0, "@TEnd to end"),
          (0.5, "\\Sing"), (1.0, " a"), (1.5, " song"),
          (3.0, "/Play"), (3.5, "ing"), (4.0, " on"),
          (6.0, "/Through"), (6.5, " the"), (7.0, " night")]
LINES = ["Sing a song", "Playing on", "Through the night"]


def note_track(channel, pitches):
    events = [(0.0, bytes([0xC0 | channel, 0]))]
    step = 0
    while step * STEP_S < LENGTH_S:
        t = step * STEP_S
        pitch = pitches[step % len(pitches)]
        events.append((t, bytes([0x90 | channel, pitch, 90])))
        events.append((t + STEP_S * 0.8, bytes([0x80 | channel, pitch, 0])))
        step += 1
    return track(events)


def song_bytes():
    text = track([(t, meta(0x01, w.encode("latin-1"))) for t, w in LYRICS])
    return song([conductor_120(), text] + [note_track(ch, p) for ch, p in (MELODY, BASS, DRUMS)])


def pitches(transpose=0):
    """(channel, pitch) pairs the song sounds at the given transpose."""
    out = set()
    for ch, ps in (MELODY, BASS, DRUMS):
        for p in ps:
            out.add((ch, p if ch == 9 else p + transpose))
    return out

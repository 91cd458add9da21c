"""Standard MIDI File pieces for the Python scripts that write test songs.

Songs are written at 120 bpm and 480 ticks per beat, so a second is 960
ticks; events are given in seconds.
"""
import struct

TICKS_PER_BEAT = 480
TICKS_PER_SECOND = 960  # at the 120 bpm the conductor tracks set
TEMPO_120 = bytes([0x07, 0xA1, 0x20])  # 500000 us per beat
FOUR_FOUR = bytes([4, 2, 24, 8])


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def meta(kind, data):
    return bytes([0xFF, kind]) + vlq(len(data)) + data


def chunk(kind, data):
    return kind + struct.pack(">I", len(data)) + data


def track(events):
    """events: (seconds, bytes) pairs in any order; a stable sort keeps the
    given order of events at the same moment (a note-off before a note-on)."""
    body = b""
    last = 0
    for t, ev in sorted(events, key=lambda e: e[0]):
        tick = round(t * TICKS_PER_SECOND)
        body += vlq(tick - last) + ev
        last = tick
    body += vlq(0) + meta(0x2F, b"")
    return chunk(b"MTrk", body)


def conductor_120():
    """Tempo 120 bpm and 4/4 at time 0."""
    return track([(0.0, meta(0x51, TEMPO_120)), (0.0, meta(0x58, FOUR_FOUR))])


def song(tracks, fmt=1):
    return chunk(b"MThd", struct.pack(">HHH", fmt, len(tracks), TICKS_PER_BEAT)) + b"".join(tracks)

"""The karaoke song the end-to-end test plays, assembled byte by byte.

Three lyric lines, a melody on channel 1, a bass on channel 2 and a hi-hat on
the drum channel, a note every 0.25 s for 30 s. The pitched notes are chosen
so that the song's pitches and the same pitches moved up by TRANSPOSE share
nothing: a note that escaped the transposition cannot pass for a moved one.
"""
import struct

TICKS_PER_BEAT = 480
TICKS_PER_SECOND = 960  # at the 120 bpm tempo below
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


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def meta(kind, data):
    return bytes([0xFF, kind]) + vlq(len(data)) + data


def track(events):
    """events: (seconds, bytes) pairs; a stable sort keeps a note-off before
    a note-on of the same moment in the order given."""
    body = b""
    last = 0
    for t, ev in sorted(events, key=lambda e: e[0]):
        tick = round(t * TICKS_PER_SECOND)
        body += vlq(tick - last) + ev
        last = tick
    body += vlq(0) + meta(0x2F, b"")
    return b"MTrk" + struct.pack(">I", len(body)) + body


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
    conductor = track([(0.0, meta(0x51, bytes([0x07, 0xA1, 0x20]))),  # 500000 us per beat
                       (0.0, meta(0x58, bytes([4, 2, 24, 8])))])
    text = track([(t, meta(0x01, w.encode("latin-1"))) for t, w in LYRICS])
    tracks = [conductor, text] + [note_track(ch, p) for ch, p in (MELODY, BASS, DRUMS)]
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TICKS_PER_BEAT) + b"".join(tracks)


def pitches(transpose=0):
    """(channel, pitch) pairs the song sounds at the given transpose."""
    out = set()
    for ch, ps in (MELODY, BASS, DRUMS):
        for p in ps:
            out.add((ch, p if ch == 9 else p + transpose))
    return out

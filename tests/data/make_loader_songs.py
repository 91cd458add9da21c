#!/usr/bin/env python3
"""Writes the two small songs the loader tests read from tests/data.

loader_little_song.mid: format 1, 480 ticks per beat, a conductor track
(tempo 500000 then 400000 at bar 3, 4/4, G major), a melody with lyric
events and a bass line; it lasts 4 bars: 2 bars at 120 bpm + 2 at 150 bpm
= 4.0 + 3.2 = 7.2 seconds.

loader_little_song_keysig.mid: the same song with its key signature written
with a one-byte length (FF 59 01 01), as some old editors did.

Run it from anywhere; it writes next to itself.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from smf_write import chunk, vlq  # noqa: E402


def conductor(bad_keysig):
    key = b"\xff\x59\x01\x01" if bad_keysig else b"\xff\x59\x02\x01\x00"
    return (vlq(0) + b"\xff\x03\x09Conductor"
            + vlq(0) + b"\xff\x51\x03\x07\xa1\x20"
            + vlq(0) + b"\xff\x58\x04\x04\x02\x18\x08"
            + vlq(0) + key
            + vlq(3840) + b"\xff\x51\x03\x06\x1a\x80"
            + vlq(3840) + b"\xff\x2f\x00")


def melody():
    words = [b"Hel", b"lo ", b"stage", b"\r"]
    notes = [67, 69, 71, 74]
    data = vlq(0) + b"\xff\x03\x06Melody" + vlq(0) + b"\xc0\x00"
    gap = 0
    for i in range(16):
        data += vlq(gap) + b"\xff\x05" + vlq(len(words[i % 4])) + words[i % 4]
        data += vlq(0) + bytes([0x90, notes[i % 4], 96])
        data += vlq(456) + bytes([notes[i % 4], 0])  # running status, velocity 0
        gap = 24
    return data + vlq(24) + b"\xff\x2f\x00"


def bass():
    data = vlq(0) + b"\xc1\x21" + vlq(0) + b"\xb1\x07\x64"
    for i in range(8):
        data += vlq(0) + bytes([0x91, 43, 100]) + vlq(960) + bytes([0x81, 43, 0])
    return data + vlq(0) + b"\xff\x2f\x00"


def song(bad_keysig):
    header = chunk(b"MThd", struct.pack(">HHH", 1, 3, 480))
    return header + chunk(b"MTrk", conductor(bad_keysig)) + chunk(b"MTrk", melody()) + chunk(b"MTrk", bass())


here = os.path.dirname(os.path.abspath(__file__))
for name, bad in (("loader_little_song.mid", False), ("loader_little_song_keysig.mid", True)):
    with open(os.path.join(here, name), "wb") as f:
        f.write(song(bad))

#pragma once
// Lyric and chord data of one song, extracted once per load and then only
// read. The router publishes it whole (shared_ptr<const ...>) under its lyric
// lock, so the lyrics server never sees a half-built list.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi/timed_messages.h"

namespace tolvo {

struct LyricSegment {
    double t = 0.0;
    std::string text;  // UTF-8
    int line_index = 0;
    bool join_left = false;
};

struct LyricLine {
    double t = 0.0;
    std::string text;  // UTF-8
};

struct ChordSpan {
    double start = 0.0;
    double end = 0.0;
    std::string label;
};

struct SongLyrics {
    std::vector<LyricSegment> segments;  // sorted by t (stable)
    std::vector<LyricLine> lines;        // sorted by t (stable)
};

// Lyric extraction from the song's timed message list (karaoke text and
// lyric events, Midisoft SysEx lines). Never throws on bad data.
SongLyrics extract_lyrics(const TimedMessageList& list);

// Chord extraction; `song_length` closes the last span.
std::vector<ChordSpan> extract_chords(const TimedMessageList& list, double song_length);

// Chord labels respelled by `semitones` (0 gives a plain copy).
std::vector<ChordSpan> transpose_chords(const std::vector<ChordSpan>& chords, int semitones);

}  // namespace tolvo

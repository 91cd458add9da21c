#pragma once
// A short account of a song's lyrics and chords for the song checker: how
// many lines and chords the player will show, and the first few of each so
// that a performer can see at a glance that the text came out right.
// Thread use: no shared state; any thread.

#include <cstddef>
#include <string>
#include <vector>

#include "lyrics/song_lyrics.h"
#include "midi/parsed_midi_file.h"

namespace tolvo {

struct LyricsSummary {
    std::size_t lyric_lines = 0;
    std::vector<std::string> first_lines;  // up to 3, UTF-8
    std::size_t chords = 0;
    std::vector<std::string> first_chords;  // up to 5
};

// Extracts lyrics and chords as a song load does (chords untransposed).
LyricsSummary summarize_lyrics(const ParsedMidiFilePtr& file);

// The account of lyrics and chords already extracted.
LyricsSummary summarize_lyrics(const SongLyrics& lyrics, const std::vector<ChordSpan>& chords);

}  // namespace tolvo

#pragma once
// A short account of a song's lyrics and chords for the song checker: how
// many lines and chords the player will show, and the first few of each so
// that a performer can see at a glance that the text came out right.
// Thread use: no shared state; any thread.

#include <cstddef>
#include <optional>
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
    // Where the chords come from: "file" (chord events), "detected" (found
    // in the notes of a song without chord events) or "none".
    std::string chords_source = "none";
};

// Extracts lyrics and chords as a song load does (chords untransposed; a
// song without chord events gets the chords found in its notes).
LyricsSummary summarize_lyrics(const ParsedMidiFilePtr& file);

// The account of lyrics and chords already extracted; when `chords` is empty
// the chords found in the notes of `file` (if given) are reported instead.
LyricsSummary summarize_lyrics(const SongLyrics& lyrics, const std::vector<ChordSpan>& chords,
                               const ParsedMidiFile* file = nullptr,
                               std::optional<MusicalKey> key_signature = std::nullopt);

}  // namespace tolvo

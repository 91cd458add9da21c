#include "lyrics/lyrics_summary.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "lyrics/chord_detection.h"
#include "lyrics/musical_key.h"
#include "lyrics/song_lyrics.h"

namespace tolvo {

namespace {
constexpr std::size_t FIRST_LINES = 3;
constexpr std::size_t FIRST_CHORDS = 5;
}  // namespace

LyricsSummary summarize_lyrics(const SongLyrics& lyrics, const std::vector<ChordSpan>& chords,
                               const ParsedMidiFile* file, std::optional<MusicalKey> key_signature) {
    LyricsSummary out;
    out.lyric_lines = lyrics.lines.size();
    for (std::size_t i = 0; i < std::min(FIRST_LINES, lyrics.lines.size()); ++i) {
        out.first_lines.push_back(lyrics.lines[i].text);
    }
    const std::vector<ChordSpan>* shown = &chords;
    std::vector<ChordSpan> detected;
    if (!chords.empty()) {
        out.chords_source = "file";
    } else if (file && file->format != 2) {
        // Format 2 songs do not play, so the player never looks for their chords.
        detected = detect_chords(*file, key_signature).spans;
        if (!detected.empty()) out.chords_source = "detected";
        shown = &detected;
    }
    out.chords = shown->size();
    for (std::size_t i = 0; i < std::min(FIRST_CHORDS, shown->size()); ++i) {
        out.first_chords.push_back((*shown)[i].label);
    }
    return out;
}

LyricsSummary summarize_lyrics(const ParsedMidiFilePtr& file) {
    if (!file) return {};
    const TimedMessageList list = build_timed_messages(file);
    // A format 2 file has no single timeline and so no length; its last
    // chord then gets the extraction's default span.
    double length = std::numeric_limits<double>::quiet_NaN();
    try {
        length = file->total_duration();
    } catch (const std::runtime_error&) {
    }
    return summarize_lyrics(extract_lyrics(list), extract_chords(list, length), file.get(), key_signature_of(list));
}

}  // namespace tolvo

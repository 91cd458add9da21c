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

LyricsSummary summarize_lyrics(const ParsedMidiFilePtr& file) {
    LyricsSummary out;
    if (!file) return out;
    const TimedMessageList list = build_timed_messages(file);

    const SongLyrics lyrics = extract_lyrics(list);
    out.lyric_lines = lyrics.lines.size();
    for (std::size_t i = 0; i < std::min(FIRST_LINES, lyrics.lines.size()); ++i) {
        out.first_lines.push_back(lyrics.lines[i].text);
    }

    // A format 2 file has no single timeline and so no length; its last
    // chord then gets the extraction's default span.
    double length = std::numeric_limits<double>::quiet_NaN();
    try {
        length = file->total_duration();
    } catch (const std::runtime_error&) {
    }
    std::vector<ChordSpan> chords = extract_chords(list, length);
    if (!chords.empty()) {
        out.chords_source = "file";
    } else if (file->format != 2) {
        // Format 2 songs do not play, so the player never looks for their chords.
        chords = detect_chords(*file, key_signature_of(list)).spans;
        if (!chords.empty()) out.chords_source = "detected";
    }
    out.chords = chords.size();
    for (std::size_t i = 0; i < std::min(FIRST_CHORDS, chords.size()); ++i) {
        out.first_chords.push_back(chords[i].label);
    }
    return out;
}

}  // namespace tolvo

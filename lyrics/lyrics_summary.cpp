#include "lyrics/lyrics_summary.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "lyrics/song_lyrics.h"

namespace tolvo {

namespace {
constexpr std::size_t FIRST_LINES = 3;
constexpr std::size_t FIRST_CHORDS = 5;
}  // namespace

LyricsSummary summarize_lyrics(const SongLyrics& lyrics, const std::vector<ChordSpan>& chords) {
    LyricsSummary out;
    out.lyric_lines = lyrics.lines.size();
    for (std::size_t i = 0; i < std::min(FIRST_LINES, lyrics.lines.size()); ++i) {
        out.first_lines.push_back(lyrics.lines[i].text);
    }
    out.chords = chords.size();
    for (std::size_t i = 0; i < std::min(FIRST_CHORDS, chords.size()); ++i) {
        out.first_chords.push_back(chords[i].label);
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
    return summarize_lyrics(extract_lyrics(list), extract_chords(list, length));
}

}  // namespace tolvo

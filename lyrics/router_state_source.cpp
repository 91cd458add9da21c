/*
 * Builds the lyrics server's snapshot from the router's playback getters and its lyric view. The
 * view names the upcoming line only by its text, so next_line_time recovers that line's start by
 * matching the current and next texts against the song's lines.
 */
#include "lyrics/router_state_source.h"

#include <algorithm>

#include "midi/midi_router.h"

namespace tolvo {

std::optional<double> next_line_time(const SongLyrics& lyrics, double elapsed, std::string_view current,
                                     std::string_view next) {
    const std::vector<LyricLine>& lines = lyrics.lines;
    if (lines.size() < 2) return std::nullopt;
    const auto begun = std::upper_bound(lines.begin(), lines.end(), elapsed,
                                        [](double t, const LyricLine& l) { return t < l.t; });
    std::size_t cursor = begun == lines.begin() ? 0 : static_cast<std::size_t>(begun - lines.begin()) - 1;
    for (; cursor + 1 < lines.size(); ++cursor) {
        // Requiring both texts tells apart repeated lines such as a chorus. The first matching
        // pair at or after the start wins.
        if (lines[cursor].text == current && lines[cursor + 1].text == next) return lines[cursor + 1].t;
    }
    return std::nullopt;
}

LyricSnapshot RouterStateSource::snapshot() {
    LyricSnapshot s;
    s.elapsed = router_.song_position();
    s.playing = router_.is_playing();
    s.total = router_.song_length();
    s.transpose = router_.transpose_value();
    std::array<int, 8> family{};
    for (int f = 0; f < 8; ++f) family[static_cast<std::size_t>(f)] = router_.family_volume_value(f);
    s.family = family;

    LyricView view = router_.lyric_view(s.elapsed);
    s.lyrics = std::move(view.lyrics);
    s.chords = std::move(view.chords);
    s.song_path = std::move(view.song_path);
    s.current_line = std::move(view.current_line);
    s.next_line = std::move(view.next_line);
    // Without a next line there is no time to look up, so next_line_time stays empty.
    if (s.lyrics && !s.next_line.empty()) {
        s.next_line_time = next_line_time(*s.lyrics, s.elapsed, s.current_line, s.next_line);
    }
    return s;
}

int RouterStateSource::transpose_value() const { return router_.transpose_value(); }

}  // namespace tolvo

/*
 * Reads the player's state through the router into one LyricSnapshot and finds when the upcoming
 * lyric line starts.
 */
#include "gui/window_lyric_source.h"

#include <algorithm>

#include "midi/midi_router.h"

namespace tolvo {

std::optional<double> next_line_time(const std::vector<LyricLine>& lines, double elapsed,
                                     const std::string& next_text) {
    if (next_text.empty() || lines.size() < 2) return std::nullopt;
    // Lines must be sorted by t. upper_bound finds the first line that starts after elapsed: with
    // lines at 0, 5 and 10 s and elapsed 6, that is the 10 s line. The first line from there whose
    // text matches next_text gives the time.
    const auto sung_end =
        std::upper_bound(lines.begin(), lines.end(), elapsed, [](double t, const LyricLine& l) { return t < l.t; });
    // Before the first line the engine already shows the first line as
    // current, so "next" is the second one.
    std::size_t i = sung_end == lines.begin() ? 1 : static_cast<std::size_t>(sung_end - lines.begin());
    for (; i < lines.size(); ++i)
        if (lines[i].text == next_text) return lines[i].t;
    return std::nullopt;
}

LyricSnapshot RouterLyricSource::snapshot() {
    LyricSnapshot s;
    s.playing = router_.is_playing();
    // elapsed is read once and used for both the lyric view and next_line_time, so they agree on
    // the position.
    s.elapsed = router_.song_position();
    s.total = router_.song_length();
    LyricView view = router_.lyric_view(s.elapsed);
    s.current_line = std::move(view.current_line);
    s.next_line = std::move(view.next_line);
    s.song_path = std::move(view.song_path);
    s.lyrics = std::move(view.lyrics);
    s.chords = std::move(view.chords);
    if (s.lyrics) s.next_line_time = next_line_time(s.lyrics->lines, s.elapsed, s.next_line);
    std::array<int, 8> family{};
    for (int i = 0; i < 8; ++i) family[static_cast<std::size_t>(i)] = router_.family_volume_value(i);
    s.family = family;
    s.transpose = router_.transpose_value();
    return s;
}

int RouterLyricSource::transpose_value() const { return router_.transpose_value(); }

}  // namespace tolvo

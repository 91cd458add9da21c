#include "server/lyric_state.h"

#include <algorithm>
#include <cmath>

#include "server/chord_window.h"
#include "server/json_writer.h"

namespace tolvo {
namespace {

double round3(double x) { return std::round(x * 1000.0) / 1000.0; }

// The song's times as heard at the tempo scale: the lyric and chord lists
// stay in song seconds, what the band reads is real seconds. At 100 % the
// division is exact, so the answer is what it was without a scale.
double real(double song_seconds, const LyricSnapshot& s) {
    return song_seconds / (static_cast<double>(s.tempo_percent) / 100.0);
}

void write_chords(JsonWriter& w, const std::vector<ChordSpan>* chords, const LyricSnapshot& s) {
    const double elapsed = s.elapsed;
    w.begin_array();
    if (chords != nullptr && !chords->empty()) {
        const ChordWindowRange win = chord_window(*chords, elapsed);
        for (std::size_t i = win.first; i < win.first + win.count; ++i) {
            const ChordSpan& c = (*chords)[i];
            w.begin_object();
            w.key("start");
            w.number(round3(real(c.start, s)));
            w.key("end");
            w.number(round3(real(c.end, s)));
            w.key("label");
            // The router's list is already spelled for the band: as the file
            // wrote it, or moved into the transposed key.
            w.string(c.label);
            w.key("active");
            w.boolean(i == win.active);
            w.end_object();
        }
    }
    w.end_array();
}

// When the answer was built, on the server's monotonic clock: a page
// compares it with its own clock over several polls to learn how long an
// answer takes to reach it, and so where the song is between polls.
void write_clock(JsonWriter& w, const LyricSnapshot& s) {
    w.key("built_at");
    w.number(round3(s.built_at));
}

}  // namespace

std::string_view song_title(const LyricSnapshot& s) {
    if (s.song_path.empty()) return s.title_label;
    const std::string_view path = s.song_path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string LyricStateWriter::json(const LyricSnapshot& s) {
    if (!lines_ || lines_->lyrics() != s.lyrics) lines_ = std::make_shared<const LinesJson>(s.lyrics);
    std::string out;
    out.reserve(lines_->size_hint() + 1024 + s.current_line.size() + s.next_line.size());
    JsonWriter w(out);
    w.begin_object();
    w.key("current");
    w.string(s.current_line);
    w.key("next");
    w.string(s.next_line);
    w.key("next_in");
    if (s.next_line_time) {
        w.number(real(std::max(0.0, *s.next_line_time - s.elapsed), s));
    } else {
        w.null();
    }
    w.key("next_abs");
    if (s.next_line_time) {
        w.number(real(*s.next_line_time, s));
    } else {
        w.null();
    }
    w.key("elapsed");
    w.number(real(s.elapsed, s));
    w.key("total");
    w.number(real(s.total, s));
    w.key("title");
    w.string(song_title(s));
    w.key("next_title");
    w.string(s.next_title_label);
    w.key("lines");
    w.external_value();
    lines_->append_to(out, s.elapsed);
    w.key("playing");
    w.boolean(s.playing);
    w.key("family");
    w.begin_array();
    if (s.family) {
        for (const int v : *s.family) w.integer(v);
    }
    w.end_array();
    w.key("chords");
    write_chords(w, s.chords.get(), s);
    w.key("chords_detected");
    w.boolean(s.chords_detected);
    w.key("transpose");
    w.integer(s.transpose);
    write_clock(w, s);
    w.end_object();
    return out;
}

std::string lyric_state_json(const LyricSnapshot& s) { return LyricStateWriter().json(s); }

std::string detached_lyric_state_json(std::string_view title, std::string_view next_title) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("current");
    w.string("");
    w.key("next");
    w.string("");
    w.key("elapsed");
    w.number(0.0);
    w.key("total");
    w.number(0.0);
    w.key("title");
    w.string(title);
    w.key("next_title");
    w.string(next_title);
    w.end_object();
    return out;
}

}  // namespace tolvo

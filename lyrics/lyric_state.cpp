/*
 * Turns a LyricSnapshot into the JSON object a lyric viewer reads: current and next line, timing,
 * title, one array of syllables per engine line and a window of chords. Segments are grouped by
 * line with a counting pass, and each line is cut to CHARS_PER_LINE_IN_LYRICS characters, counted
 * with the UTF-8 helpers defined here. Chord spans come from chord_window and are sent with times
 * rounded to milliseconds. The detached form carries only empty texts, zero times and the titles.
 */
#include "lyrics/lyric_state.h"

#include <algorithm>
#include <cmath>

#include "lyrics/chord_window.h"
#include "lyrics/json_writer.h"

namespace tolvo {
namespace {

// Rounds to three decimals, e.g. 1.23456 becomes 1.235.
double round3(double x) { return std::round(x * 1000.0) / 1000.0; }

// Segments grouped by line, in stored (time) order within each line; those
// whose line index names no engine line are left out. A counting pass keeps
// this to two allocations however many lines the song has.
struct LineIndex {
    std::vector<std::size_t> offsets;             // line i: order[offsets[i] .. offsets[i+1])
    std::vector<const LyricSegment*> order;
};

LineIndex index_lines(const SongLyrics& lyrics) {
    const std::size_t n_lines = lyrics.lines.size();
    LineIndex ix;
    ix.offsets.assign(n_lines + 1, 0);
    for (const LyricSegment& seg : lyrics.segments) {
        if (seg.line_index >= 0 && static_cast<std::size_t>(seg.line_index) < n_lines) {
            // Counts go one slot ahead, so after the prefix sum offsets[i] is where line i begins:
            // counts 2,0,3 become offsets 0,2,2,5.
            ++ix.offsets[static_cast<std::size_t>(seg.line_index) + 1];
        }
    }
    for (std::size_t i = 1; i <= n_lines; ++i) ix.offsets[i] += ix.offsets[i - 1];
    ix.order.resize(ix.offsets[n_lines]);
    // Per-line write cursors; filling in segment order keeps each line's segments in time order.
    std::vector<std::size_t> fill(ix.offsets.begin(), ix.offsets.end() - 1);
    for (const LyricSegment& seg : lyrics.segments) {
        if (seg.line_index >= 0 && static_cast<std::size_t>(seg.line_index) < n_lines) {
            ix.order[fill[static_cast<std::size_t>(seg.line_index)]++] = &seg;
        }
    }
    return ix;
}

void write_segment(JsonWriter& w, const LyricSegment& seg, std::string_view text, double elapsed) {
    w.begin_object();
    w.key("t");
    w.number(seg.t);
    w.key("text");
    w.string(text);
    w.key("played");
    // A segment counts as played once playback has reached its start time, including the exact
    // moment.
    w.boolean(seg.t <= elapsed);
    w.key("join_left");
    w.boolean(seg.join_left);
    w.end_object();
}

// One line, cut so that its text (with the spaces a viewer puts between
// words) stays within CHARS_PER_LINE_IN_LYRICS characters. A first segment
// that is too long on its own is sent shortened rather than dropped, so the
// line never goes blank.
void write_line(JsonWriter& w, const LyricSegment* const* segs, std::size_t n, double elapsed) {
    w.begin_array();
    std::size_t used = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const LyricSegment& seg = *segs[k];
        // A segment that starts a word costs one extra character for the space the viewer inserts,
        // except on the first segment.
        const std::size_t cost = utf8_length(seg.text) + (k > 0 && !seg.join_left ? 1 : 0);
        if (used + cost > CHARS_PER_LINE_IN_LYRICS) {
            if (k == 0) write_segment(w, seg, utf8_prefix(seg.text, CHARS_PER_LINE_IN_LYRICS), elapsed);
            // Later segments are dropped from the first one that would overflow, even if a shorter
            // one after it would fit.
            break;
        }
        write_segment(w, seg, seg.text, elapsed);
        used += cost;
    }
    w.end_array();
}

void write_lines(JsonWriter& w, const SongLyrics* lyrics, double elapsed) {
    w.begin_array();
    if (lyrics != nullptr) {
        const LineIndex ix = index_lines(*lyrics);
        // Emits one array per engine line, empty ones included, so array position matches line
        // index.
        for (std::size_t i = 0; i + 1 < ix.offsets.size(); ++i) {
            write_line(w, ix.order.data() + ix.offsets[i], ix.offsets[i + 1] - ix.offsets[i], elapsed);
        }
    }
    w.end_array();
}

void write_chords(JsonWriter& w, const std::vector<ChordSpan>* chords, double elapsed) {
    w.begin_array();
    if (chords != nullptr && !chords->empty()) {
        const ChordWindowRange win = chord_window(*chords, elapsed);
        for (std::size_t i = win.first; i < win.first + win.count; ++i) {
            const ChordSpan& c = (*chords)[i];
            w.begin_object();
            w.key("start");
            w.number(round3(c.start));
            w.key("end");
            w.number(round3(c.end));
            w.key("label");
            w.string(normalize_chord_label(c.label));
            w.key("active");
            // Marks the span chord_window reports as active; that index may fall outside the
            // window, in which case no entry is marked.
            w.boolean(i == win.active);
            w.end_object();
        }
    }
    w.end_array();
}

std::size_t estimated_size(const LyricSnapshot& s) {
    // About 70 bytes per segment object; the rest is small.
    const std::size_t segments = s.lyrics ? s.lyrics->segments.size() : 0;
    // Only sets the reserve for the output string; a low guess just means it grows.
    return 512 + segments * 72 + s.current_line.size() + s.next_line.size();
}

}  // namespace

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx), so "é" (C3 A9) counts as 1.
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string_view utf8_prefix(std::string_view s, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Stops at the first byte of character number chars+1, so no multi-byte character is
            // ever split; with chars 0 and non-empty input the result is empty.
            if (seen == chars) return s.substr(0, i);
            ++seen;
        }
    }
    // Input with no more than `chars` characters comes back whole.
    return s;
}

std::string_view song_title(const LyricSnapshot& s) {
    // Without a path the label is used; with one, the text after the last '/' is shown, which is
    // empty for a path ending in '/'.
    if (s.song_path.empty()) return s.title_label;
    const std::string_view path = s.song_path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string lyric_state_json(const LyricSnapshot& s) {
    std::string out;
    out.reserve(estimated_size(s));
    JsonWriter w(out);
    w.begin_object();
    w.key("current");
    w.string(s.current_line);
    w.key("next");
    w.string(s.next_line);
    w.key("next_in");
    if (s.next_line_time) {
        // Clamped at zero: a next line due at 12.5 s with 13.0 s elapsed gives 0, not -0.5.
        w.number(std::max(0.0, *s.next_line_time - s.elapsed));
    } else {
        // null tells the viewer there is no next line, rather than one due at time 0.
        w.null();
    }
    w.key("next_abs");
    if (s.next_line_time) {
        w.number(*s.next_line_time);
    } else {
        w.null();
    }
    w.key("elapsed");
    w.number(s.elapsed);
    w.key("total");
    w.number(s.total);
    w.key("title");
    w.string(song_title(s));
    w.key("next_title");
    w.string(s.next_title_label);
    w.key("lines");
    write_lines(w, s.lyrics.get(), s.elapsed);
    w.key("playing");
    w.boolean(s.playing);
    w.key("family");
    w.begin_array();
    if (s.family) {
        for (const int v : *s.family) w.integer(v);
    }
    w.end_array();
    w.key("chords");
    write_chords(w, s.chords.get(), s.elapsed);
    w.key("transpose");
    w.integer(s.transpose);
    w.end_object();
    return out;
}

// Writes the current, next, elapsed, total and title fields with empty or zero values; the lines,
// chords, playing, family and transpose keys are absent here.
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

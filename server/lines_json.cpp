#include "server/lines_json.h"

#include <cstring>

#include "server/json_writer.h"

namespace tolvo {
namespace {

// Segments grouped by line, in stored order within each line; those whose
// line index names no line are left out. A counting pass keeps this to two
// allocations however many lines the song has.
struct LineIndex {
    std::vector<std::size_t> offsets;  // line i: order[offsets[i] .. offsets[i+1])
    std::vector<const LyricSegment*> order;
};

bool names_a_line(const LyricSegment& seg, std::size_t n_lines) {
    return seg.line_index >= 0 && static_cast<std::size_t>(seg.line_index) < n_lines;
}

LineIndex index_lines(const SongLyrics& lyrics) {
    const std::size_t n_lines = lyrics.lines.size();
    LineIndex ix;
    ix.offsets.assign(n_lines + 1, 0);
    for (const LyricSegment& seg : lyrics.segments) {
        if (names_a_line(seg, n_lines)) ++ix.offsets[static_cast<std::size_t>(seg.line_index) + 1];
    }
    for (std::size_t i = 1; i <= n_lines; ++i) ix.offsets[i] += ix.offsets[i - 1];
    ix.order.resize(ix.offsets[n_lines]);
    std::vector<std::size_t> fill(ix.offsets.begin(), ix.offsets.end() - 1);
    for (const LyricSegment& seg : lyrics.segments) {
        if (names_a_line(seg, n_lines)) ix.order[fill[static_cast<std::size_t>(seg.line_index)]++] = &seg;
    }
    return ix;
}

}  // namespace

LinesJson::LinesJson(std::shared_ptr<const SongLyrics> lyrics) : lyrics_(std::move(lyrics)) {
    JsonWriter w(text_);
    w.begin_array();
    if (lyrics_) {
        const LineIndex ix = index_lines(*lyrics_);
        text_.reserve(64 + ix.order.size() * 64);
        slots_.reserve(ix.order.size());
        for (std::size_t line = 0; line + 1 < ix.offsets.size(); ++line) {
            w.begin_array();
            // A first segment too long on its own is sent shortened rather
            // than dropped, so the line never goes blank.
            std::size_t used = 0;
            for (std::size_t k = 0; k < ix.offsets[line + 1] - ix.offsets[line]; ++k) {
                const LyricSegment& seg = *ix.order[ix.offsets[line] + k];
                const std::size_t cost = utf8_length(seg.text) + (k > 0 && !seg.join_left ? 1 : 0);
                const bool too_long = used + cost > CHARS_PER_LINE_IN_LYRICS;
                if (too_long && k > 0) break;
                w.begin_object();
                w.key("t");
                w.number(seg.t);
                w.key("text");
                w.string(too_long ? utf8_prefix(seg.text, CHARS_PER_LINE_IN_LYRICS) : seg.text);
                w.key("played");
                slots_.push_back(Slot{w.external_value(), seg.t});
                w.key("join_left");
                w.boolean(seg.join_left);
                w.end_object();
                if (too_long) break;
                used += cost;
            }
            w.end_array();
        }
    }
    w.end_array();
}

void LinesJson::append_to(std::string& out, double elapsed) const {
    // Sized once and filled with plain copies: this runs for every request.
    std::size_t unsung = 0;
    for (const Slot& slot : slots_) unsung += !(slot.t <= elapsed);
    const std::size_t start = out.size();
    out.resize(start + text_.size() + slots_.size() * 4 + unsung);
    char* dst = out.data() + start;
    const char* src = text_.data();
    std::size_t from = 0;
    for (const Slot& slot : slots_) {
        std::memcpy(dst, src + from, slot.offset - from);
        dst += slot.offset - from;
        if (slot.t <= elapsed) {
            std::memcpy(dst, "true", 4);
            dst += 4;
        } else {
            std::memcpy(dst, "false", 5);
            dst += 5;
        }
        from = slot.offset;
    }
    std::memcpy(dst, src + from, text_.size() - from);
}

}  // namespace tolvo

#include "lyrics/lyric_extraction.h"

#include <algorithm>
#include <cmath>

#include "lyrics/latin1.h"

namespace tolvo {

namespace {

// Lines of one Midisoft moment are written as separate SysEx messages at the
// same tick; tick-to-seconds rounding must not split them.
constexpr double MIDISOFT_SAME_MOMENT = 0.000001;
// Display lines 1-4 of one moment are spread 1 ms apart so that sorting by
// time keeps them in display order.
constexpr double MIDISOFT_LINE_STEP = 0.001;
constexpr double DUPLICATE_WINDOW = 0.05;

std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string join_words(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out.push_back(' ');
        out += w;
    }
    return out;
}

bool is_break_char(char c) { return c == '/' || c == '\\'; }

// Characters the viewer shows for segments [first, end): each segment's text,
// and a space before every one that starts a word, except the first.
std::size_t display_length(const std::vector<LyricSegment>& segments, std::size_t first) {
    std::size_t n = 0;
    for (std::size_t i = first; i < segments.size(); ++i)
        n += utf8_length(segments[i].text) + (i > first && !segments[i].join_left ? 1 : 0);
    return n;
}

// A single segment longer than a display line (a whole verse in one event)
// is cut at its last space within the limit, or, with no space there, at the
// limit itself; the parts keep the segment's time.
void split_long_segment(LyricSegment seg, std::vector<LyricSegment>& out) {
    while (utf8_length(seg.text) > CHARS_PER_LINE_IN_LYRICS) {
        const std::string_view prefix = utf8_prefix(seg.text, CHARS_PER_LINE_IN_LYRICS);
        const std::size_t space = prefix.rfind(' ');
        const bool at_space = space != std::string_view::npos && space > 0;
        LyricSegment head = seg;
        head.text = std::string(trim_spaces(prefix.substr(0, at_space ? space : prefix.size())));
        std::string rest(trim_spaces(std::string_view(seg.text).substr(at_space ? space : prefix.size())));
        out.push_back(std::move(head));
        seg.text = std::move(rest);
        seg.join_left = !at_space;
    }
    if (!seg.text.empty()) out.push_back(std::move(seg));
}

}  // namespace

std::optional<MidisoftLine> midisoft_sysex_line(std::string_view data) {
    static constexpr unsigned char header[] = {0x00, 0x20, 0x24, 0x00};
    if (data.size() < 6) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        if (static_cast<unsigned char>(data[i]) != header[i]) return std::nullopt;
    }
    const int command = static_cast<unsigned char>(data[4]);
    if (command < 0x04 || command > 0x07) return std::nullopt;

    std::string_view text = data.substr(5);
    text = text.substr(0, text.find('\n'));
    const auto junk = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && junk(text.front())) text.remove_prefix(1);
    while (!text.empty() && junk(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    return MidisoftLine{command, latin1_to_utf8(text)};
}

void LyricExtractor::append_segment(LyricSegment segment) {
    if (!segments_.empty()) {
        const LyricSegment& last = segments_.back();
        if (last.line_index == segment.line_index && last.text == segment.text &&
            std::abs(last.t - segment.t) < DUPLICATE_WINDOW) {
            return;
        }
    }
    segments_.push_back(std::move(segment));
}

void LyricExtractor::flush_line() {
    if (words_.empty()) return;
    // A line normally starts at its first syllable. Only when a Midisoft line
    // closed the karaoke line while a word was still open does a line get
    // words without a start; it then starts where that word began.
    const double t = line_start_ ? *line_start_ : first_word_time_;
    // The line's segments are the tail that carries its index: a Midisoft
    // line closes this one before it adds its own segment.
    std::size_t first = segments_.size();
    while (first > 0 && segments_[first - 1].line_index == line_index_) --first;
    if (display_length(segments_, first) > CHARS_PER_LINE_IN_LYRICS) {
        emit_split_line(first, t);
    } else {
        lines_.push_back({t, join_words(words_)});
        ++line_index_;
    }
    words_.clear();
    line_start_.reset();
}

// Songs whose text has no line breaks (as some notation programs write it)
// come out as one long line, and the viewer shows only its first
// CHARS_PER_LINE_IN_LYRICS characters. Such a line becomes several display
// lines, broken between words, each starting at its first syllable.
void LyricExtractor::emit_split_line(std::size_t first, double line_time) {
    std::vector<LyricSegment> pieces;
    for (std::size_t i = first; i < segments_.size(); ++i) split_long_segment(std::move(segments_[i]), pieces);
    segments_.resize(first);

    int line = line_index_;
    std::size_t used = 0;
    double start = line_time;
    std::string text;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        LyricSegment& seg = pieces[k];
        const std::size_t len = utf8_length(seg.text);
        const bool word_start = k == 0 || !seg.join_left;
        bool new_line = false;
        if (used > 0 && word_start) {
            std::size_t word = len;
            for (std::size_t j = k + 1; j < pieces.size() && pieces[j].join_left; ++j)
                word += utf8_length(pieces[j].text);
            new_line = used + 1 + word > CHARS_PER_LINE_IN_LYRICS;
        } else if (used > 0) {
            new_line = used + len > CHARS_PER_LINE_IN_LYRICS;  // a word longer than a line
        }
        if (new_line) {
            lines_.push_back({start, std::move(text)});
            text.clear();
            used = 0;
            ++line;
            start = seg.t;
        }
        if (used > 0 && !seg.join_left) {
            text.push_back(' ');
            ++used;
        }
        text += seg.text;
        used += len;
        seg.line_index = line;
        segments_.push_back(std::move(seg));
    }
    lines_.push_back({start, std::move(text)});
    line_index_ = line + 1;
}

void LyricExtractor::complete_word() {
    if (!open_word_) return;
    if (words_.empty()) first_word_time_ = open_word_time_;
    words_.push_back(std::move(*open_word_));
    open_word_.reset();
}

void LyricExtractor::line_break() {
    complete_word();
    flush_line();
}

void LyricExtractor::add_karaoke_text(double t, std::string_view bytes) {
    // "@" fields (title, language, ...) are karaoke file headers, not lyrics.
    if (!bytes.empty() && bytes.front() == '@') return;

    // Every byte looked at here is ASCII, which never occurs inside a UTF-8
    // multi-byte sequence, so both encodings are cut alike.
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes[pos] == '\r' || bytes[pos] == '\n') {
            line_break();
            ++pos;
            continue;
        }
        const std::size_t end = std::min(bytes.find_first_of("\r\n", pos), bytes.size());
        handle_piece(t, bytes.substr(pos, end - pos));
        pos = end;
    }
}

void LyricExtractor::handle_piece(double t, std::string_view piece) {
    while (!piece.empty() && is_break_char(piece.front())) {
        line_break();
        piece.remove_prefix(1);
    }
    if (piece.empty()) return;

    const bool leading = piece.front() == ' ';
    const bool trailing = piece.back() == ' ';
    const std::string_view raw_token = trim_spaces(piece);
    if (raw_token.empty()) return;  // a lone space separates nothing by itself

    std::string token = decode_song_text(raw_token, encoding_);
    if (!line_start_) line_start_ = t;
    const bool join_left = open_word_.has_value() && !leading;
    append_segment({t, token, line_index_, join_left});

    if (leading) complete_word();
    if (open_word_) {
        *open_word_ += token;
    } else {
        open_word_ = std::move(token);
        open_word_time_ = t;
    }
    if (trailing) complete_word();
}

void LyricExtractor::add_sysex(double t, std::string_view data) {
    std::optional<MidisoftLine> line = midisoft_sysex_line(data);
    if (!line) return;
    if (group_time_ && std::abs(t - *group_time_) > MIDISOFT_SAME_MOMENT) flush_midisoft_lines();
    if (!group_time_) group_time_ = t;
    group_[static_cast<std::size_t>(line->command - 4)] = std::move(line->text);
    // Line 4 is the last line of a display page: nothing more can join it.
    if (line->command == 0x07) flush_midisoft_lines();
}

void LyricExtractor::flush_midisoft_lines() {
    if (!group_time_) return;
    for (std::size_t i = 0; i < group_.size(); ++i) {
        if (!group_[i]) continue;
        flush_line();
        const double t = *group_time_ + static_cast<double>(i) * MIDISOFT_LINE_STEP;
        append_segment({t, *group_[i], line_index_, false});
        lines_.push_back({t, std::move(*group_[i])});
        ++line_index_;
        group_[i].reset();
    }
    group_time_.reset();
}

SongLyrics LyricExtractor::finish() {
    complete_word();
    flush_midisoft_lines();
    flush_line();

    SongLyrics out;
    out.segments = std::move(segments_);
    out.lines = std::move(lines_);
    std::stable_sort(out.segments.begin(), out.segments.end(),
                     [](const LyricSegment& a, const LyricSegment& b) { return a.t < b.t; });
    std::stable_sort(out.lines.begin(), out.lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.t < b.t; });
    return out;
}

SongLyrics extract_lyrics(const TimedMessageList& list) {
    LyricExtractor extractor(song_text_encoding(list));
    for (const TimedMessage& item : list.items) {
        const MidiMessage& m = item.msg;
        if (m.type == MsgType::sysex) {
            extractor.add_sysex(item.time, list.payload(m));
        } else if (m.is_meta_kind(MetaKind::lyrics) ||
                   (m.is_meta_kind(MetaKind::text) && !is_chord_text_event(list.payload(m)))) {
            // Raw meta events (a lyric type byte read by the tolerant loader
            // tier) are deliberately not read: only named kinds carry lyrics.
            // Chord texts belong to the chord strip, not to the sung line.
            extractor.add_karaoke_text(item.time, list.payload(m));
        }
    }
    return extractor.finish();
}

std::vector<LyricSegment> get_syllables_for_line(const std::vector<LyricSegment>& segments, int line_index) {
    std::vector<LyricSegment> out;
    for (const LyricSegment& s : segments) {
        if (s.line_index == line_index) out.push_back(s);
    }
    return out;
}

std::optional<LyricSegment> get_active_syllable_at(const std::vector<LyricSegment>& segments, double t) {
    const LyricSegment* found = nullptr;
    for (const LyricSegment& s : segments) {
        if (s.t > t) break;
        found = &s;
    }
    if (!found) return std::nullopt;
    return *found;
}

}  // namespace tolvo

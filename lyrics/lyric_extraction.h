#pragma once
// The lyric extraction pass: one visit per message of the timed list, in list
// order, feeding two sources into one set of segments and lines:
//  - karaoke text (Text and Lyric meta events): "/" or "\" and CR/LF break
//    lines, spaces around a syllable mark word boundaries;
//  - Midisoft lyric SysEx lines (00 20 24 00 cmd text...), which carry whole
//    display lines 1-4 and are emitted per moment in display order.
//
// Not thread-safe; one extractor per song, used by one thread and dropped.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lyrics/song_lyrics.h"
#include "lyrics/text_encoding.h"

namespace tolvo {

// A decoded Midisoft lyric line: the display line command (4..7 for lines
// 1..4) and its trimmed text in UTF-8.
struct MidisoftLine {
    int command = 0;
    std::string text;
};

// Decodes SysEx data (without F0/F7) as a Midisoft lyric line; empty when the
// data is something else or its text trims to nothing.
std::optional<MidisoftLine> midisoft_sysex_line(std::string_view data);

class LyricExtractor {
public:
    // `encoding` is how the song's text bytes are read (song_text_encoding).
    explicit LyricExtractor(TextEncoding encoding = TextEncoding::latin1) : encoding_(encoding) {}

    // A Text or Lyric event; `bytes` is the event's raw text.
    void add_karaoke_text(double t, std::string_view bytes);

    // Any SysEx message; only Midisoft lyric lines are taken.
    void add_sysex(double t, std::string_view data);

    // Ends the song (closes the open word, group and line) and hands over
    // the results sorted by time, equal times in extraction order.
    SongLyrics finish();

    // Appends a segment unless it repeats the last one (same line, same
    // text, less than 50 ms apart) - songs often carry each syllable both as
    // a Text and a Lyric event.
    void append_segment(LyricSegment segment);

    // Emits the karaoke line built so far, if it has completed words; a line
    // longer than CHARS_PER_LINE_IN_LYRICS is emitted as several.
    void flush_line();

private:
    void emit_split_line(std::size_t first_segment, double line_time);
    void handle_piece(double t, std::string_view piece);
    void line_break();
    void complete_word();
    void flush_midisoft_lines();

    TextEncoding encoding_;
    std::vector<LyricSegment> segments_;
    std::vector<LyricLine> lines_;
    int line_index_ = 0;

    // Karaoke line and word state.
    std::optional<double> line_start_;
    std::vector<std::string> words_;
    double first_word_time_ = 0.0;
    std::optional<std::string> open_word_;
    double open_word_time_ = 0.0;

    // Midisoft lines of one moment, indexed by command - 4.
    std::optional<double> group_time_;
    std::array<std::optional<std::string>, 4> group_;
};

}  // namespace tolvo

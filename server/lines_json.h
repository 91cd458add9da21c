#pragma once
// The "lines" array of the /api/lyrics answer for one song, written once:
// every answer for that song differs only in which syllables are sung, so
// the text is kept with a gap for each segment's "played" flag and an answer
// fills in the gaps. This keeps a request to a copy of prepared text instead
// of formatting hundreds of numbers and strings each time.
//
// Which segments a line carries: those whose line index names one of the
// song's lines, in stored (time) order, cut so that the line's text stays
// within CHARS_PER_LINE_IN_LYRICS characters.
//
// Thread: built on one thread, then read-only (any thread).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "lyrics/song_lyrics.h"
#include "lyrics/text_encoding.h"

namespace tolvo {

class LinesJson {
public:
    // Null lyrics give an empty array.
    explicit LinesJson(std::shared_ptr<const SongLyrics> lyrics);

    const std::shared_ptr<const SongLyrics>& lyrics() const { return lyrics_; }

    // Appends the array with each segment marked sung when its time is at or
    // before `elapsed`.
    void append_to(std::string& out, double elapsed) const;

    std::size_t size_hint() const { return text_.size() + slots_.size() * 5; }

private:
    struct Slot {
        std::size_t offset;  // where the flag goes in text_
        double t;
    };

    std::shared_ptr<const SongLyrics> lyrics_;
    std::string text_;
    std::vector<Slot> slots_;
};

}  // namespace tolvo

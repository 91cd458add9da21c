#pragma once
// Line cursor over the lines of the loaded song: which line is being sung at
// a given time and which comes next.
//
// Thread use: no lock of its own. The router keeps it under its lyric lock;
// the lyrics server thread moves the cursor (get_current) while holding that
// lock, and the GUI thread loads a new song's lines under the same lock.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lyrics/song_lyrics.h"

namespace tolvo {

class LyricsEngine {
public:
    std::vector<LyricLine> entries;  // sorted by t, equal times in given order
    std::size_t index = 0;           // cursor into entries

    void load(std::vector<LyricLine> lines);
    void reset() noexcept { index = 0; }

    // The line being sung at `elapsed` seconds; before the first line's time
    // that is the first line. The cursor only moves forward, which makes
    // steady playback cost nothing per call.
    std::string get_current(double elapsed);

    // The line after the cursor, or empty.
    std::string get_next() const;
    // When the line after the cursor begins; empty when there is none.
    std::optional<double> get_next_time() const;
};

}  // namespace tolvo

#pragma once
// Which chords of the song the viewer's chord strip receives.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lyrics/song_lyrics.h"

namespace tolvo {

constexpr std::size_t CHORD_WINDOW = 7;     // most chords in one answer
constexpr std::size_t CHORD_PAGE_STEP = 6;  // pages overlap by one chord

struct ChordWindowRange {
    std::size_t first = 0;   // index of the first chord sent
    std::size_t count = 0;   // chords sent; 0 only for an empty list
    std::size_t active = 0;  // index (into the whole list) of the active chord
};

// The active chord at `t` is the first span with start <= t < end; without
// one, the first chord while `t` lies before it and the last chord
// otherwise. The window is the page of CHORD_PAGE_STEP chords holding it,
// widened to CHORD_WINDOW so that the last chord of a page also opens the
// next one.
ChordWindowRange chord_window(const std::vector<ChordSpan>& chords, double t);

}  // namespace tolvo

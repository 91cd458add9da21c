/*
 * Finds the active chord by a linear search, falling back to an end chord, then rounds its index
 * down to a page start.
 */
#include "server/chord_window.h"

#include <algorithm>

namespace tolvo {

ChordWindowRange chord_window(const std::vector<ChordSpan>& chords, double t) {
    ChordWindowRange w;
    if (chords.empty()) return w;
    const auto found = std::find_if(chords.begin(), chords.end(),
                                    [t](const ChordSpan& c) { return c.start <= t && t < c.end; });
    if (found != chords.end()) {
        w.active = static_cast<std::size_t>(found - chords.begin());
    } else {
        w.active = t < chords.front().start ? 0 : chords.size() - 1;
    }
    // Example: with 15 chords and active 13, first is 12 and count is min(19, 15) - 12 = 3.
    w.first = w.active / CHORD_PAGE_STEP * CHORD_PAGE_STEP;
    w.count = std::min(w.first + CHORD_WINDOW, chords.size()) - w.first;
    return w;
}

}  // namespace tolvo

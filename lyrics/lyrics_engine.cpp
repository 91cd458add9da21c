/*
 * Keeps a forward-only cursor over lyric lines sorted by time. load sorts the lines and rewinds
 * the cursor. get_current moves the cursor to the last line whose time has come, and get_next and
 * get_next_time read the line after the cursor without moving it.
 */
#include "lyrics/lyrics_engine.h"

#include <algorithm>

namespace tolvo {

void LyricsEngine::load(std::vector<LyricLine> lines) {
    // The stable sort keeps lines with equal times in their given order. For two lines both at 5.0
    // s, get_current(5.0) steps past the first and stops on the second.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.t < b.t; });
    entries = std::move(lines);
    index = 0;
}

std::string LyricsEngine::get_current(double elapsed) {
    if (entries.empty()) return {};
    // `index` is a public field; keep a stale or hand-set cursor inside the list.
    if (index >= entries.size()) index = entries.size() - 1;
    while (index + 1 < entries.size() && entries[index + 1].t <= elapsed) ++index;
    return entries[index].text;
}

std::string LyricsEngine::get_next() const {
    // The empty check must come first, because size() - 1 on an empty list would wrap to the
    // largest size_t.
    if (entries.empty() || index >= entries.size() - 1) return {};
    return entries[index + 1].text;
}

std::optional<double> LyricsEngine::get_next_time() const {
    if (entries.empty() || index >= entries.size() - 1) return std::nullopt;
    return entries[index + 1].t;
}

}  // namespace tolvo

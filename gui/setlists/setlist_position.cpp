#include "gui/setlists/setlist_position.h"

#include <algorithm>
#include <tuple>

#include "core/setlists.h"

namespace tolvo {

namespace {

std::vector<std::uint64_t> song_ids(const Setlist& setlist) {
    std::vector<std::uint64_t> ids;
    ids.reserve(setlist.songs.size());
    for (const SetlistSong& song : setlist.songs) ids.push_back(song.id);
    return ids;
}

std::optional<int> index_of(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    if (id == 0) return std::nullopt;
    const auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return std::nullopt;
    return static_cast<int>(it - ids.begin());
}

// The song that stands after a gap at `gap` of the old running order (the
// gap lies before old[gap]): the first song from there on that is still in
// the setlist; when none is, the row after the last song before the gap
// that still is (songs added behind it follow it).
std::optional<int> after_gap(const std::vector<std::uint64_t>& old, std::size_t gap,
                             const std::vector<std::uint64_t>& now) {
    for (std::size_t k = gap; k < old.size(); ++k)
        if (const std::optional<int> at = index_of(now, old[k])) return at;
    int next = 0;
    for (std::size_t k = std::min(gap, old.size()); k-- > 0;) {
        if (const std::optional<int> at = index_of(now, old[k])) {
            next = *at + 1;
            break;
        }
    }
    if (next < static_cast<int>(now.size())) return next;
    return std::nullopt;
}

}  // namespace

void SetlistPosition::place(const std::vector<Setlist>& setlists, std::optional<int> setlist,
                            std::optional<int> song) {
    clear();
    setlist_mode = _loaded_from_setlist = setlist.has_value();
    current_setlist_index = _current_setlist_index = setlist;
    current_song_index = _current_song_index = song;
    if (!setlist || *setlist < 0 || *setlist >= static_cast<int>(setlists.size())) return;
    const Setlist& s = setlists[static_cast<std::size_t>(*setlist)];
    if (!song || *song < 0 || *song >= static_cast<int>(s.songs.size())) return;
    setlist_id = s.id;
    order = song_ids(s);
    song_id = order[static_cast<std::size_t>(*song)];
    if (*song + 1 < static_cast<int>(order.size())) {
        next_song_index = *song + 1;
        next_id = order[static_cast<std::size_t>(*song + 1)];
    }
}

bool SetlistPosition::follow(const std::vector<Setlist>& setlists) {
    if (setlist_id == 0) return false;
    const auto before = std::make_tuple(current_setlist_index, current_song_index, next_song_index);

    std::optional<int> setlist;
    for (std::size_t i = 0; i < setlists.size() && !setlist; ++i)
        if (setlists[i].id == setlist_id) setlist = static_cast<int>(i);
    if (!setlist) {
        // The setlist is gone; the song plays on as one loaded on its own.
        clear();
        return true;
    }

    const std::vector<std::uint64_t> now = song_ids(setlists[static_cast<std::size_t>(*setlist)]);
    std::optional<int> current = index_of(now, song_id);
    std::optional<int> next;
    if (current) {
        if (*current + 1 < static_cast<int>(now.size())) next = *current + 1;
    } else if (song_id != 0) {
        // Its own row was just removed: what stood after it follows.
        const std::optional<int> old = index_of(order, song_id);
        next = after_gap(order, old ? static_cast<std::size_t>(*old + 1) : order.size(), now);
        song_id = 0;
    } else {
        // Removed earlier: the gap lies before the song that was to follow.
        const std::optional<int> old = index_of(order, next_id);
        next = after_gap(order, old ? static_cast<std::size_t>(*old) : order.size(), now);
    }
    next_id = next ? now[static_cast<std::size_t>(*next)] : 0;
    order = now;
    current_setlist_index = _current_setlist_index = setlist;
    current_song_index = _current_song_index = current;
    next_song_index = next;
    return before != std::make_tuple(current_setlist_index, current_song_index, next_song_index);
}

}  // namespace tolvo

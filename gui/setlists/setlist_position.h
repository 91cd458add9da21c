#pragma once
// Where in which setlist the loaded song came from. The player's Next button
// and the setlist flow read and move it; loading a song any other way clears
// it.
//
// The indices are what the player shows and Next uses; underneath, the
// position names the setlist and the song entry by their run ids, so that
// follow() can find them again after any edit: rows removed, inserted or
// dragged, setlists moved, renamed or deleted. The next song is the true
// successor of the loaded one. When the loaded song's own row is removed,
// the song plays on outside the list (no current index) and the next song is
// the one that now stands after its old place. When its setlist is deleted,
// the position ends as if the song had been loaded on its own.
//
// Thread: GUI thread only.

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvo {

struct Setlist;

struct SetlistPosition {
    // Shown in the player line.
    bool setlist_mode = false;
    std::optional<int> current_setlist_index;
    std::optional<int> current_song_index;
    std::optional<int> next_song_index;

    // Used by Next and at the end of a song; the setlist flow keeps both
    // sets alike.
    bool _loaded_from_setlist = false;
    std::optional<int> _current_setlist_index;
    std::optional<int> _current_song_index;

    // The entries the indices stand for (0: none), and the running order of
    // that setlist as last seen, which tells where a removed song stood.
    std::uint64_t setlist_id = 0;
    std::uint64_t song_id = 0;
    std::uint64_t next_id = 0;
    std::vector<std::uint64_t> order{};

    void clear() { *this = SetlistPosition{}; }

    // Puts the position on `song` of `setlist`; without a valid setlist,
    // on no setlist at all.
    void place(const std::vector<Setlist>& setlists, std::optional<int> setlist, std::optional<int> song);

    // Finds the setlist and the song again after the setlists were edited
    // and sets the indices to where they stand now. Returns whether any
    // index changed.
    bool follow(const std::vector<Setlist>& setlists);
};

}  // namespace tolvo

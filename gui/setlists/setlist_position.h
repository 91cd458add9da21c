#pragma once
// Where in which setlist the loaded song came from. The player's Next button
// and the setlist flow read and move it; loading a song any other way clears
// it. Indices only: editing the setlists does not move them.
//
// Thread: GUI thread only.

#include <optional>

namespace tolvo {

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

    void clear() { *this = SetlistPosition{}; }
};

}  // namespace tolvo

#pragma once
// Where the performer was: the setlist and song on the player, the position
// in it, the family levels and the song's own mutes. The window stores it as
// it changes and comes back to it after a restart or a crash.
//
// In the data folder as session.xml, written whole through the XML store
// like the other files. Thread: any; no shared state.

#include <QString>
#include <array>
#include <optional>
#include <string>

namespace tolvo {

struct SessionState {
    std::string setlist;              // name of the setlist, empty: no setlist song
    std::optional<int> setlist_index; // its row when stored
    std::optional<int> song_index;    // the song's row in it
    std::string song_path;            // the song's file, as the setlist names it
    double position = 0.0;            // seconds into the song
    std::array<int, 8> family{127, 127, 127, 127, 127, 127, 127, 127};
    std::array<bool, 16> muted{};     // channels off for this song only

    bool operator==(const SessionState& o) const;
    bool operator!=(const SessionState& o) const { return !(*this == o); }
};

QString session_path();

// The stored session; nothing when there is none or it cannot be read (a
// damaged file is kept aside as the other files are). Values out of range
// fall back to their defaults.
std::optional<SessionState> load_session(const QString& path = session_path());

// Writes it in one piece; false (logged) when it could not be written.
bool save_session(const SessionState& s, const QString& path = session_path());

}  // namespace tolvo

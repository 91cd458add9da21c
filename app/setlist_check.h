#pragma once
// The pre-flight check of a setlist: every song in running order through the
// same checks as tolvo-check, with its place in the setlist, and one summary
// of the whole set. One JSON line per song and one per setlist.
// Thread use: no shared state; any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/check_report.h"
#include "core/setlists.h"

namespace tolvo {

struct SetlistSongCheck {
    int position = 0;                // 1-based place in the setlist
    std::optional<int> transpose;    // the setlist's fixed transpose
    bool exists = false;             // the file is there
    SongCheck check;
};

struct SetlistSummary {
    std::string setlist;
    std::size_t songs = 0;
    double total_length = 0.0;      // seconds, of the songs whose length is known
    std::size_t missing = 0;        // files that are not there
    std::size_t failed = 0;         // songs that do not load (missing ones included)
    std::size_t repaired = 0;       // loaded, but only by a repair or fallback tier
    std::size_t without_lyrics = 0;  // loaded, no lyric line
    std::size_t without_chords = 0;  // loaded, no chord

    bool all_load() const noexcept { return failed == 0; }
};

struct SetlistCheck {
    std::vector<SetlistSongCheck> songs;
    SetlistSummary summary;
};

// Checks each song of `setlist` in order; `on_song` (may be empty) sees each
// result as soon as it is known, for progress.
SetlistCheck check_setlist(const Setlist& setlist, const LogSink& log,
                           const std::function<void(const SetlistSongCheck&)>& on_song = {});

std::string setlist_song_json(const std::string& setlist, const SetlistSongCheck& song);
std::string setlist_summary_json(const SetlistSummary& summary);

}  // namespace tolvo

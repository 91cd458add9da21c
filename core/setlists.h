#pragma once
// Setlists and their file setlists.xml. The records are plain values owned by
// the main window; the file functions run on the GUI thread.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/tolvo_core.h"

namespace tolvo {

// Transposes a setlist can fix for a song.
inline constexpr int SETLIST_TRANSPOSE_MIN = -11;
inline constexpr int SETLIST_TRANSPOSE_MAX = 11;
// Tempos a setlist can fix for a song, in percent of the song's own.
inline constexpr int SETLIST_TEMPO_MIN = 25;
inline constexpr int SETLIST_TEMPO_MAX = 200;

inline constexpr const char* FIRST_SETLIST_NAME = "First Setlist";

// A number that names one setlist or song entry for the run: it stays with
// the entry when rows are moved, and a copy of an entry keeps it (a copy is
// told apart by the setlist it stands in). Never stored in the file.
std::uint64_t new_setlist_entry_id() noexcept;

struct SetlistSong {
    std::uint64_t id = new_setlist_entry_id();
    std::string path;              // exactly as added; the file is never touched
    std::string title;             // file-name part of path, derived, not stored
    std::optional<double> length;  // seconds; empty until known
    std::optional<int> transpose;  // fixed transpose; 0 is a value of its own
    std::optional<int> tempo;      // fixed tempo in percent; absent: the song's own
    bool length_error = false;     // the length could not be read; memory only
    std::string load_error;        // why the song would not load, when it did not; memory only

    explicit SetlistSong(std::string path, std::optional<double> length = std::nullopt,
                         std::optional<int> transpose = std::nullopt);
};

// The pause continuous play keeps between two songs of a setlist, seconds.
inline constexpr double SETLIST_GAP_MAX_S = 10.0;

// The song's length as the entry plays it: the stored length (at the song's
// own tempo) at the entry's fixed tempo. Empty while the length is unknown.
std::optional<double> length_at_fixed_tempo(const SetlistSong& song);

struct Setlist {
    std::uint64_t id = new_setlist_entry_id();
    std::string name;
    // Stored as the setlist's "gap" attribute; a file without it means 0.
    double gap_seconds = 0.0;
    std::vector<SetlistSong> songs;

    explicit Setlist(std::string name) : name(std::move(name)) {}
};

// Reads `path`. A missing file gives no setlists. A file that cannot be read
// or parsed is logged as "[SETLIST] Error loading {path}: {e}", gives no
// setlists, and is moved aside (setlists.xml.bad, numbered when that exists)
// so that the next save does not destroy it.
std::vector<Setlist> load_setlists(const QString& path = setlists_path());

// Reads `path` and changes nothing on disk, for tools that only look. Empty,
// with `error` set, when the file cannot be read or parsed.
std::optional<std::vector<Setlist>> read_setlists(const QString& path, QString& error);

// Writes the whole file in one piece (the previous file stays whole until the
// new one is complete). A failure is logged and reported by returning false;
// the setlists in memory are unaffected and reach the file with the next
// successful save.
bool save_setlists(const std::vector<Setlist>& setlists, const QString& path = setlists_path());

// The start of the window: the stored setlists, or one empty "First Setlist"
// that is saved at once when there are none.
std::vector<Setlist> load_setlists_for_start(const QString& path = setlists_path());

}  // namespace tolvo

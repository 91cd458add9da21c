#pragma once
// The /api/lyrics answer: one JSON object with the playback position, the
// current and next lyric line, every line of the song with its syllables
// marked as sung or coming, the chord window and the mixing state.
//
// Built anew for every request from a snapshot that holds the song's lyric
// and chord lists by shared pointer, so a request never copies them.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/lines_json.h"
#include "lyrics/song_lyrics.h"

namespace tolvo {

// Everything one answer is made of, read from the router (and the window's
// two label texts) when the request arrives.
struct LyricSnapshot {
    std::string current_line;               // the engine's current line at `elapsed`
    std::string next_line;                  // the line after the cursor, "" when none
    std::optional<double> next_line_time;   // that line's time; empty when there is none
    double elapsed = 0.0;                   // song position, not clamped to `total`
    double built_at = 0.0;                  // mono_now() when `elapsed` was read
    double total = 0.0;                     // song length, 0 when unknown
    bool playing = false;
    std::string song_path;                  // "" when no song is loaded
    std::string title_label;                // the window's song-title label text
    std::string next_title_label;           // the window's next-track label text
    std::optional<std::array<int, 8>> family;  // empty when the volumes could not be read
    int transpose = 0;
    int tempo_percent = 100;                // the router's tempo scale
    double bpm = 0.0;                       // the song's tempo at `elapsed` times the scale; 0 without a song
    std::shared_ptr<const SongLyrics> lyrics;                 // may be null
    std::shared_ptr<const std::vector<ChordSpan>> chords;     // transposed; may be null
    bool chords_detected = false;           // the chords were found in the notes
    bool no_output = false;                 // nothing the song is sent to works
};

// Writes the full answers (15 keys) for a window with a router, keeping the
// current song's prepared lines (LinesJson) from one answer to the next.
// Thread: one at a time (the lyrics server thread).
class LyricStateWriter {
public:
    std::string json(const LyricSnapshot& s);

private:
    std::shared_ptr<const LinesJson> lines_;
};

// One full answer, prepared from scratch. Thread: any.
std::string lyric_state_json(const LyricSnapshot& s);

// The short answer (6 keys) given while no window with a router is attached.
// Thread: any.
std::string detached_lyric_state_json(std::string_view title = {}, std::string_view next_title = {});

// The title shown for a song path: its last path component; without a path,
// the window's title label text.
std::string_view song_title(const LyricSnapshot& s);

}  // namespace tolvo

#pragma once
// What tolvo-check reports for one song: which loader tier read it, its shape
// and length, or the loader's error, as one line of JSON.
// Thread use: no shared state; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lyrics/lyrics_summary.h"
#include "midi/log_sink.h"

namespace tolvo {

struct SongCheck {
    std::string path;
    bool ok = false;
    std::string tier;  // "strict", "sanitized" or "fallback"
    int removed_keysig_events = 0;
    int format = 0;
    int ticks_per_beat = 0;
    std::size_t tracks = 0;
    std::size_t events = 0;
    std::size_t notes = 0;  // notes the player sends (Note On with a velocity)
    std::optional<double> length;  // the length the player takes for the song
    std::string error;
    std::optional<LyricsSummary> lyrics;  // set for every song that loaded
};

// Prepares the song as loading it for playback does (the loader's lines go
// to `log`) and measures it; a song the player would refuse is not ok.
// Never throws.
SongCheck check_song(const std::string& path, const LogSink& log) noexcept;

// {"path": ..., "ok": true, "tier": ..., ...} or {"path": ..., "ok": false, "error": ...}
std::string song_check_json(const SongCheck& check);

// A JSON string literal. The bytes are read as UTF-8; a byte that is not part
// of valid UTF-8 is taken as a Latin-1 character, since song names from old
// systems often are. Everything outside printable ASCII is \u-escaped.
std::string json_string(std::string_view bytes);

// Shortest text that reads back as the same double; null for non-numbers.
std::string json_number(double value);

}  // namespace tolvo

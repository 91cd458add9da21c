#pragma once
// The beats of a song, from its tempo and time-signature map: where each
// beat starts in ticks and in seconds, and which beats open a bar. Chord
// detection listens one beat at a time.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/parsed_midi_file.h"

namespace tolvo {

struct BeatGrid {
    // Window boundaries: window i runs from ticks[i] to ticks[i + 1]; one
    // more entry than there are windows (none at all for an empty song).
    std::vector<std::uint64_t> ticks;
    std::vector<double> seconds;  // the same boundaries in seconds
    std::vector<bool> downbeat;   // per window: it starts a bar
    std::size_t beats_per_window = 1;

    std::size_t windows() const { return ticks.empty() ? 0 : ticks.size() - 1; }
};

// Most windows a grid holds: a song with more beats (hours of music, or a
// damaged tempo map) gets windows of several beats each, so that detection
// stays bounded in time and memory.
constexpr std::size_t MAX_BEAT_WINDOWS = 16384;

// Beats from tick 0 up to `end_tick`: a quarter note under x/4, an eighth
// under x/8 except the dotted quarter of 6/8, 9/8 and 12/8; a time signature
// starts a new bar at its tick. Seconds follow the song-length rule (500000
// us per quarter until the first Set Tempo; a division of 0 counts as 480).
BeatGrid build_beat_grid(const ParsedMidiFile& file, std::uint64_t end_tick);

// The tick of the song's last event.
std::uint64_t last_tick(const ParsedMidiFile& file);

}  // namespace tolvo

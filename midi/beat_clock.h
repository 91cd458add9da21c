#pragma once
// The MIDI beat clock of a song: 24 ticks per quarter note, following the
// song's own tempo map. A receiver (a delay pedal, an arpeggiator, a light
// desk) counts the ticks to find the tempo and, with Song Position Pointer,
// where in the song it is; one Song Position step is a sixteenth, six ticks.
//
// Thread: pure functions.

#include <cstddef>
#include <vector>

#include "midi/timed_messages.h"

namespace tolvo {

inline constexpr int CLOCK_TICKS_PER_QUARTER = 24;
inline constexpr int CLOCK_TICKS_PER_SIXTEENTH = 6;
// A file may ask for absurd tempos (a Set Tempo of 1 microsecond per
// quarter); no receiver follows a clock that fast and the ticks would not
// fit a MIDI line. Ticks are spaced as if the tempo were at most this.
inline constexpr double CLOCK_MAX_BPM = 3000.0;
// At most this many ticks a song (11 hours at 120 bpm): a broken file's
// length must not turn into gigabytes of ticks.
inline constexpr std::size_t CLOCK_MAX_TICKS = 2'000'000;

// The song time, in seconds, of each clock tick from the song's start up to
// and including `end`: tick k lies k/24 quarter notes into the song, by the
// tempo in force (500000 microseconds per quarter before the first change).
std::vector<double> beat_clock_times(const std::vector<TempoPoint>& tempos, double end);

// Where a run that starts at song time `start` takes up the clock: the
// index of the first tick at or after it that begins a sixteenth, so that
// the Song Position Pointer (that index / 6) and the ticks after it agree.
// ticks.size() when no such tick is left.
std::size_t beat_clock_resume_index(const std::vector<double>& ticks, double start) noexcept;

}  // namespace tolvo

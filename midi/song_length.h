#pragma once
// Song length for setlists and the player display, without loading the song
// for playback. Thread use: pure functions, any thread (the setlist length
// worker calls them off the GUI's critical path).
//
// The rule both methods follow: 500000 us per quarter note from tick 0, every
// Set Tempo in whichever track applies from its absolute tick on, and the song
// ends at the largest absolute tick any event of any track reaches.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvo {

// The strict reader's duration, or the track scanner's when the strict reader
// refuses the file or the file (format 2) has no single timeline.
// Throws MidiLoadError when neither can read it.
double get_midi_length(const std::string& path);
double get_midi_length_bytes(const std::uint8_t* data, std::size_t size);

// The minimal track scanner alone. Errors: "Not an SMF (no MThd)",
// "VLQ past end", and headers or tempo events cut short by the end of data.
double get_midi_length_smf_fallback(const std::string& path);
double midi_length_scan(const std::uint8_t* data, std::size_t size);

// "mm:ss", whole seconds with exact halves to the even second, minutes not
// wrapped into hours; empty for no value, zero, negatives and non-numbers.
std::string format_length(std::optional<double> seconds);

}  // namespace tolvo

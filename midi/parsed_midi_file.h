#pragma once
// A parsed Standard MIDI File, produced by every loader tier alike.
// Thread use: immutable once built; share it as shared_ptr<const ...>.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "midi/midi_message.h"

namespace tolvo {

struct MidiEvent {
    std::uint32_t delta = 0;  // ticks since the previous event of the same track
    MidiMessage msg;
};
static_assert(sizeof(MidiEvent) == 24, "MidiEvent must stay within 24 bytes");

using MidiTrack = std::vector<MidiEvent>;

class ParsedMidiFile {
public:
    int format = 1;          // 0, 1 or 2
    int ticks_per_beat = 480;
    std::vector<MidiTrack> tracks;

    // Bytes of SysEx data, meta texts and raw meta data, addressed by
    // MidiMessage::payload_offset / payload_size.
    std::vector<std::uint8_t> payload_arena;

    std::string_view payload(const MidiMessage& m) const noexcept {
        if (m.payload_size == 0) return {};
        return {reinterpret_cast<const char*>(payload_arena.data()) + m.payload_offset,
                m.payload_size};
    }

    // Appends bytes to the arena and points the message at them.
    void set_payload(MidiMessage& m, const std::uint8_t* data, std::size_t size);

    // Total playing time in seconds: the end of the last event of any track,
    // tempo changes applied from their absolute tick on (first tempo 500000).
    // Throws std::runtime_error for format 2, which has no single timeline.
    double total_duration() const;

    std::size_t event_count() const noexcept;
};

using ParsedMidiFilePtr = std::shared_ptr<const ParsedMidiFile>;

// One Set Tempo of a song, at its absolute tick.
struct TempoChange {
    std::uint64_t tick = 0;
    std::int32_t tempo = 500000;  // microseconds per quarter note
};

// Seconds from tick 0 to `end_tick` under the song-length rule: 500000 us per
// quarter until the first change, each change in force from its tick on, the
// last of several changes at one tick winning. `changes` must be in track,
// then file order; it is stable-sorted by tick in place. A division of 0 is
// timed as 480 ticks per beat.
double tempo_map_seconds(std::vector<TempoChange>& changes, std::uint64_t end_tick, int ticks_per_beat);

}  // namespace tolvo

/*
 * Builds a parsed song's payload arena and answers its size and length questions: set_payload
 * appends bytes and points a message at them, event_count sums the tracks, and total_duration
 * turns every Set Tempo into an absolute tick before tempo_map_seconds converts ticks to seconds.
 */
#include "midi/parsed_midi_file.h"

#include <algorithm>
#include <stdexcept>

#include "midi/timed_messages.h"

namespace tolvo {

void ParsedMidiFile::set_payload(MidiMessage& m, const std::uint8_t* data, std::size_t size) {
    // The offset is taken before the insert, so it names the first appended byte; an empty payload
    // still records the current end.
    m.payload_offset = static_cast<std::uint32_t>(payload_arena.size());
    m.payload_size = static_cast<std::uint32_t>(size);
    if (size) payload_arena.insert(payload_arena.end(), data, data + size);
}

std::size_t ParsedMidiFile::event_count() const noexcept {
    std::size_t n = 0;
    for (const auto& t : tracks) n += t.size();
    return n;
}

double tempo_map_seconds(std::vector<TempoChange>& changes, std::uint64_t end_tick, int ticks_per_beat) {
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    const double tpb = effective_ticks_per_beat(ticks_per_beat);
    double tempo = 500000.0;
    double seconds = 0.0;
    std::uint64_t at = 0;
    for (const TempoChange& c : changes) {
        if (c.tick > end_tick) break;
        // Example: 960 ticks at 500000 us per quarter with 480 ticks per beat add 960 * 500000 /
        // 1e6 / 480 = 1.0 second.
        seconds += static_cast<double>(c.tick - at) * tempo / 1e6 / tpb;
        at = c.tick;
        tempo = c.tempo;
    }
    seconds += static_cast<double>(end_tick - at) * tempo / 1e6 / tpb;
    return std::max(seconds, 0.0);
}

double ParsedMidiFile::total_duration() const {
    if (format == 2) throw std::runtime_error("impossible to compute length for type 2 (asynchronous) file");

    // Tempo changes from every track, in absolute ticks; the song ends at the
    // largest tick any event reaches.
    std::vector<TempoChange> changes;
    std::uint64_t end_tick = 0;
    for (const MidiTrack& track : tracks) {
        // Each track counts its ticks from 0, so format 1 tracks share one timeline.
        std::uint64_t tick = 0;
        for (const MidiEvent& e : track) {
            tick += e.delta;
            if (e.msg.type == MsgType::meta && e.msg.meta_kind == MetaKind::set_tempo)
                changes.push_back({tick, e.msg.value});
        }
        end_tick = std::max(end_tick, tick);
    }
    return tempo_map_seconds(changes, end_tick, ticks_per_beat);
}

}  // namespace tolvo

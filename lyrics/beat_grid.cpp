#include "lyrics/beat_grid.h"

#include <algorithm>

#include "midi/timed_messages.h"

namespace tolvo {

namespace {

struct MapEvent {
    std::uint64_t tick;
    bool is_tempo;
    std::int32_t value;
};

struct Meter {
    std::uint64_t beat = 480;  // ticks
    std::uint64_t bar = 1920;  // ticks
};

Meter meter_of(std::int32_t packed, std::uint64_t tpb) {
    const int num = packed & 0xFF;
    const int denom_exp = (packed >> 8) & 0xFF;
    Meter m;
    if (num <= 0 || denom_exp > 6) {
        m.beat = tpb;
        m.bar = 4 * tpb;
        return m;
    }
    const std::uint64_t unit = std::max<std::uint64_t>(1, tpb * 4 >> denom_exp);
    // Compound meters are felt in dotted beats: 6/8 has two, not six.
    const bool compound = denom_exp >= 3 && num % 3 == 0 && num > 3;
    m.beat = compound ? 3 * unit : unit;
    m.bar = unit * static_cast<std::uint64_t>(num);
    return m;
}

}  // namespace

std::uint64_t last_tick(const ParsedMidiFile& file) {
    std::uint64_t end = 0;
    for (const MidiTrack& track : file.tracks) {
        std::uint64_t tick = 0;
        for (const MidiEvent& e : track) tick += e.delta;
        end = std::max(end, tick);
    }
    return end;
}

BeatGrid build_beat_grid(const ParsedMidiFile& file, std::uint64_t end_tick) {
    BeatGrid grid;
    if (end_tick == 0) return grid;
    const auto tpb = static_cast<std::uint64_t>(effective_ticks_per_beat(file.ticks_per_beat));

    std::vector<MapEvent> map;
    for (const MidiTrack& track : file.tracks) {
        std::uint64_t tick = 0;
        for (const MidiEvent& e : track) {
            tick += e.delta;
            if (e.msg.is_meta_kind(MetaKind::set_tempo)) map.push_back({tick, true, e.msg.value});
            if (e.msg.is_meta_kind(MetaKind::time_signature)) map.push_back({tick, false, e.msg.value});
        }
    }
    std::stable_sort(map.begin(), map.end(),
                     [](const MapEvent& a, const MapEvent& b) { return a.tick < b.tick; });

    // The shortest beat any meter of the song uses decides how many beats
    // one window must take to stay under the cap.
    std::uint64_t shortest = tpb;
    for (const MapEvent& e : map) {
        if (!e.is_tempo) shortest = std::min(shortest, meter_of(e.value, tpb).beat);
    }
    const std::uint64_t estimate = end_tick / shortest + 1;
    grid.beats_per_window = static_cast<std::size_t>((estimate + MAX_BEAT_WINDOWS - 1) / MAX_BEAT_WINDOWS);
    if (grid.beats_per_window == 0) grid.beats_per_window = 1;

    // Beat boundaries in ticks, bar by bar.
    Meter meter{tpb, 4 * tpb};
    std::uint64_t bar_start = 0;
    std::size_t next_sig = 0;
    std::uint64_t tick = 0;
    const auto k = static_cast<std::uint64_t>(grid.beats_per_window);
    while (tick < end_tick) {
        // A time signature at or before this beat restarts the bar here.
        while (next_sig < map.size() && (map[next_sig].is_tempo || map[next_sig].tick <= tick)) {
            if (!map[next_sig].is_tempo) {
                meter = meter_of(map[next_sig].value, tpb);
                bar_start = tick;
            }
            ++next_sig;
        }
        grid.ticks.push_back(tick);
        grid.downbeat.push_back((tick - bar_start) % meter.bar < meter.beat * k);
        std::uint64_t next = tick + meter.beat * k;
        // A signature inside a window cuts it short: the new bar starts there.
        for (std::size_t i = next_sig; i < map.size(); ++i) {
            if (map[i].is_tempo) continue;
            if (map[i].tick < next) next = map[i].tick;
            break;
        }
        tick = next;
    }
    grid.ticks.push_back(end_tick);

    // Seconds under the tempo map; the last of several tempos at one tick wins.
    grid.seconds.reserve(grid.ticks.size());
    double tempo = 500000.0;
    double seconds = 0.0;
    std::uint64_t at = 0;
    std::size_t next_tempo = 0;
    for (const std::uint64_t t : grid.ticks) {
        while (next_tempo < map.size() && map[next_tempo].tick <= t) {
            if (map[next_tempo].is_tempo) {
                seconds +=
                    static_cast<double>(map[next_tempo].tick - at) * tempo / 1e6 / static_cast<double>(tpb);
                at = map[next_tempo].tick;
                tempo = map[next_tempo].value;
            }
            ++next_tempo;
        }
        grid.seconds.push_back(seconds +
                               static_cast<double>(t - at) * tempo / 1e6 / static_cast<double>(tpb));
    }
    return grid;
}

}  // namespace tolvo

/*
 * Builds a step map from song seconds to beats per minute: Set Tempo events from every track are
 * placed at absolute ticks, stably sorted, then walked once, adding up seconds under the tempo in
 * force so far. bpm_at finds the last point at or before a time by binary search, and
 * follow_percent turns a session tempo into a speed percent.
 */
#include "engine/sync/song_tempo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "midi/timed_messages.h"

namespace tolvo {

namespace {

constexpr std::int32_t DEFAULT_TEMPO_US = 500000;
constexpr int MIN_PERCENT = 25;
constexpr int MAX_PERCENT = 200;

double bpm_of(std::int32_t us_per_quarter) { return 60e6 / us_per_quarter; }

}  // namespace

SongTempoMap::SongTempoMap(const ParsedMidiFile& file) {
    std::vector<TempoChange> changes;
    for (const MidiTrack& track : file.tracks) {
        std::uint64_t tick = 0;
        for (const MidiEvent& e : track) {
            tick += e.delta;
            if (e.msg.is_meta_kind(MetaKind::set_tempo) && e.msg.value > 0)
                changes.push_back({tick, e.msg.value});
        }
    }
    // Tracks were read one after another: stable, so that of several
    // changes at one tick the later track's (the file's last) wins.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    const double tpb = effective_ticks_per_beat(file.ticks_per_beat);
    points_.push_back({0.0, bpm_of(DEFAULT_TEMPO_US)});
    std::uint64_t prev_tick = 0;
    std::int32_t tempo = DEFAULT_TEMPO_US;
    double seconds = 0.0;
    for (const TempoChange& c : changes) {
        // Seconds of the span at the previous tempo, e.g. 960 ticks at 480 per beat and 500000 µs
        // gives 1.0 s.
        seconds += static_cast<double>(c.tick - prev_tick) * tempo / 1e6 / tpb;
        prev_tick = c.tick;
        tempo = c.tempo;
        // Changes landing on the same second replace that point's tempo, keeping point times
        // strictly increasing for upper_bound.
        if (points_.back().seconds == seconds)
            points_.back().bpm = bpm_of(tempo);
        else
            points_.push_back({seconds, bpm_of(tempo)});
    }
}

double SongTempoMap::bpm_at(double seconds) const noexcept {
    if (points_.empty()) return 0.0;
    // The last change at or before `seconds`.
    auto after = std::upper_bound(points_.begin(), points_.end(), seconds,
                                  [](double s, const Point& p) { return s < p.seconds; });
    // Only a negative time lands before the first point, which sits at 0.
    return after == points_.begin() ? points_.front().bpm : std::prev(after)->bpm;
}

int follow_percent(double session_bpm, double song_bpm) noexcept {
    // The negated tests also send NaN to 100.
    if (!(session_bpm > 0.0) || !(song_bpm > 0.0)) return 100;
    // Example: session 90, song 120 gives 75.
    const double percent = std::round(session_bpm / song_bpm * 100.0);
    return static_cast<int>(std::clamp(percent, double(MIN_PERCENT), double(MAX_PERCENT)));
}

}  // namespace tolvo

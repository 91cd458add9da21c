#include "midi/timed_messages.h"

#include <algorithm>
#include <cstdint>

namespace tolvo {

namespace {
struct Slot {
    std::uint64_t tick;
    std::uint32_t track;
    std::uint32_t index;
};
}  // namespace

TimedMessageList build_timed_messages(ParsedMidiFilePtr file) {
    TimedMessageList out;
    out.file = file;
    if (!file) return out;

    std::vector<Slot> order;
    order.reserve(file->event_count());
    std::uint64_t last_tick = 0;
    for (std::uint32_t ti = 0; ti < file->tracks.size(); ++ti) {
        std::uint64_t tick = 0;
        const MidiTrack& track = file->tracks[ti];
        for (std::uint32_t ei = 0; ei < track.size(); ++ei) {
            tick += track[ei].delta;
            last_tick = std::max(last_tick, tick);
            if (track[ei].msg.is_meta_kind(MetaKind::end_of_track)) continue;
            order.push_back({tick, ti, ei});
        }
    }
    // Tracks were appended in order and each track is already sorted by tick,
    // so a stable sort by tick alone keeps track order, then file order.
    std::stable_sort(order.begin(), order.end(),
                     [](const Slot& a, const Slot& b) { return a.tick < b.tick; });

    const double tpb = effective_ticks_per_beat(file->ticks_per_beat);
    double tempo = 500000.0;
    double t = 0.0;
    std::uint64_t prev_tick = 0;
    out.items.reserve(order.size() + 1);
    for (const Slot& s : order) {
        t += static_cast<double>(s.tick - prev_tick) * tempo / 1e6 / tpb;
        prev_tick = s.tick;
        const MidiMessage& m = file->tracks[s.track][s.index].msg;
        if (m.is_meta_kind(MetaKind::set_tempo)) {
            tempo = m.value;
            continue;
        }
        out.items.push_back({t, m});
    }
    t += static_cast<double>(last_tick - prev_tick) * tempo / 1e6 / tpb;
    out.items.push_back({t, MidiMessage::meta_message(MetaKind::end_of_track, 0x2F)});
    return out;
}

}  // namespace tolvo

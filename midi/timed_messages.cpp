#include "midi/timed_messages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>

#include "midi/beat_clock.h"
#include "midi/prefault.h"

namespace tolvo {

namespace {

// The next event of one track that goes into the merged list (End of Track
// events are left out), at its absolute tick.
struct Head {
    std::uint64_t tick;
    std::uint32_t track;
    std::uint32_t index;
};

// Heap order: the smallest tick on top, the lower track first at equal ticks.
bool comes_later(const Head& a, const Head& b) noexcept { return a.tick != b.tick ? a.tick > b.tick : a.track > b.track; }

// Moves `h` from event `from` on to the next event that is no End of Track,
// adding the deltas passed. False at the end of the track, with `h.tick` the
// track's last tick.
bool seek(const MidiTrack& track, Head& h, std::size_t from) noexcept {
    for (std::size_t i = from; i < track.size(); ++i) {
        h.tick += track[i].delta;
        if (!track[i].msg.is_meta_kind(MetaKind::end_of_track)) {
            h.index = static_cast<std::uint32_t>(i);
            return true;
        }
    }
    return false;
}

}  // namespace

// Below this many tracks the next event is found by a scan of every track's
// head, which compiles to conditional moves; a heap's comparisons mispredict
// on almost every event. Above it the heap keeps a file of thousands of
// tracks from costing tracks x events.
constexpr std::size_t SCAN_TRACKS = 32;

TimedMessageList build_timed_messages(ParsedMidiFilePtr file) {
    TimedMessageList out;
    out.file = file;
    if (!file) return out;

    // Every track is already in tick order, so merging the tracks gives the
    // song's order without sorting all its events: equal ticks come out
    // lower track first and, within a track, in file order.
    std::vector<Head> heads;  // in track order
    heads.reserve(file->tracks.size());
    std::uint64_t last_tick = 0;
    for (std::uint32_t ti = 0; ti < file->tracks.size(); ++ti) {
        Head h{0, ti, 0};
        if (seek(file->tracks[ti], h, 0)) {
            heads.push_back(h);
        } else {
            last_tick = std::max(last_tick, h.tick);
        }
    }
    const bool scan = heads.size() <= SCAN_TRACKS;
    if (!scan) std::make_heap(heads.begin(), heads.end(), comes_later);

    const double tpb = effective_ticks_per_beat(file->ticks_per_beat);
    double tempo = 500000.0;
    double t = 0.0;
    std::uint64_t prev_tick = 0;
    out.items.reserve(file->event_count() + 1);
    prefault_for_writing(out.items.data(), out.items.capacity() * sizeof(TimedMessage));
    while (!heads.empty()) {
        std::size_t next = 0;
        // The run below may go on up to this tick: no other track has an
        // event before it.
        std::uint64_t bound = 0;
        if (scan) {
            // Strictly smaller only: at equal ticks the lower track wins.
            // Written without branches; the compiler makes conditional moves.
            std::uint64_t best = heads[0].tick;
            std::uint64_t second = std::numeric_limits<std::uint64_t>::max();
            for (std::size_t i = 1; i < heads.size(); ++i) {
                const std::uint64_t tick = heads[i].tick;
                const bool smaller = tick < best;
                second = smaller ? best : std::min(second, tick);
                next = smaller ? i : next;
                best = smaller ? tick : best;
            }
            bound = second;
        } else {
            std::pop_heap(heads.begin(), heads.end(), comes_later);
            next = heads.size() - 1;
            bound = next > 0 ? heads.front().tick : std::numeric_limits<std::uint64_t>::max();
        }
        Head& h = heads[next];
        const MidiTrack& track = file->tracks[h.track];
        // Events of this track before `bound` come before every other
        // track's; so do those at the tick it started on, since every lower
        // track is past that tick.
        const std::uint64_t start_tick = h.tick;
        bool more;
        do {
            if (h.tick != prev_tick) {
                t += static_cast<double>(h.tick - prev_tick) * tempo / 1e6 / tpb;
                prev_tick = h.tick;
            }
            const MidiMessage& m = track[h.index].msg;
            if (m.is_meta_kind(MetaKind::set_tempo)) {
                tempo = m.value;
                if (m.value > 0) out.tempos.push_back({t, m.value});
            } else {
                out.items.push_back({t, m});
            }
            more = seek(track, h, std::size_t{h.index} + 1);
        } while (more && (h.tick < bound || h.tick == start_tick));
        if (!more) {
            last_tick = std::max(last_tick, h.tick);
            heads.erase(heads.begin() + static_cast<std::ptrdiff_t>(next));
        } else if (!scan) {
            std::push_heap(heads.begin(), heads.end(), comes_later);
        }
    }
    last_tick = std::max(last_tick, prev_tick);
    t += static_cast<double>(last_tick - prev_tick) * tempo / 1e6 / tpb;
    out.items.push_back({t, MidiMessage::meta_message(MetaKind::end_of_track, 0x2F)});
    return out;
}

namespace {

bool sent_in_playback(const TimedMessageList& list, const MidiMessage& m) {
    if (m.is_meta()) return false;
    if (m.type == MsgType::sysex) {
        // A GM or GM2 System On inside a song would undo the hard reset
        // sent at load (and with it any bank choices made since).
        const std::string_view d = list.payload(m);
        if (d.size() >= 4 && static_cast<std::uint8_t>(d[0]) == 0x7E && static_cast<std::uint8_t>(d[2]) == 0x09 &&
            (static_cast<std::uint8_t>(d[3]) == 0x01 || static_cast<std::uint8_t>(d[3]) == 0x03))
            return false;
    }
    // Bank selects on the drum channel would switch many modules away from
    // their drum kit.
    return !(m.type == MsgType::control_change && m.channel == 9 && (m.control() == 0 || m.control() == 32));
}

}  // namespace

std::vector<TimedMessage> playback_events(const TimedMessageList& list) {
    std::vector<TimedMessage> out;
    out.reserve(list.items.size());
    prefault_for_writing(out.data(), out.capacity() * sizeof(TimedMessage));
    for (const TimedMessage& tm : list.items)
        if (sent_in_playback(list, tm.msg)) out.push_back(tm);
    return out;
}

std::vector<TimedMessage> playback_events(TimedMessageList&& list) {
    // Filtered where they lie: a second list of a whole song's events would
    // cost as much again in fresh pages as building the first.
    std::vector<TimedMessage>& items = list.items;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const TimedMessage& tm) { return !sent_in_playback(list, tm.msg); }),
                items.end());
    return std::move(items);
}

std::int32_t tempo_at(const std::vector<TempoPoint>& tempos, double t) noexcept {
    // The first change after t; the one before it is in force.
    auto it = std::upper_bound(tempos.begin(), tempos.end(), t,
                               [](double x, const TempoPoint& p) { return x < p.time; });
    return it == tempos.begin() ? 500000 : std::prev(it)->tempo;
}

double bpm_at(const std::vector<TempoPoint>& tempos, double t) noexcept {
    const std::int32_t us = tempo_at(tempos, t);
    return us > 0 ? 60e6 / static_cast<double>(us) : 120.0;
}

void finish_timeline(SongTimeline& timeline) {
    timeline.beat_clock.clear();
    timeline.held_at_end.clear();
    if (timeline.events.empty()) return;
    timeline.beat_clock = beat_clock_times(timeline.tempos, timeline.events.back().time);
    std::array<std::array<bool, 128>, 16> sounding{};
    for (const TimedMessage& e : timeline.events) {
        const MidiMessage& m = e.msg;
        if (m.type == MsgType::note_on) sounding[m.channel & 15][m.data1 & 127] = m.data2 > 0;
        if (m.type == MsgType::note_off) sounding[m.channel & 15][m.data1 & 127] = false;
    }
    for (std::size_t ch = 0; ch < 16; ++ch)
        for (std::size_t note = 0; note < 128; ++note)
            if (sounding[ch][note])
                timeline.held_at_end.push_back({static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(note)});
}

}  // namespace tolvo

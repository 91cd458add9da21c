#pragma once
// A dense song for timing tests: notes on two channels at irregular times
// (never on a period boundary of any server), some of them together, each
// note-on told apart by its note and velocity, with the time every message
// is due in the song.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/smf_builder.h"

namespace tolvo::test {

struct DenseSong {
    struct Message {
        double time = 0.0;  // seconds into the song
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> smf;
    std::vector<Message> messages;  // in playing order
};

// Steps between note starts, in ticks of 1/1920 s: 0 makes a chord.
inline const std::vector<std::uint32_t> DENSE_STEPS = {7, 13, 0, 19, 11, 5, 23, 3, 0, 17};
inline const std::vector<std::uint32_t> TIGHT_STEPS = {1, 2, 0, 1, 3, 0, 2};

// `notes` notes; 960 ticks per quarter at 120 bpm, so a tick is 1/1920 s.
// With `tempo_us`, a Set Tempo of that many microseconds per quarter at
// `tempo_tick` (a tick then lasts tempo_us / 960 us).
inline DenseSong make_dense_song(int notes, const std::vector<std::uint32_t>& steps = DENSE_STEPS,
                                 std::uint32_t tempo_tick = 0, std::uint32_t tempo_us = 0) {
    constexpr double TICK_S = 0.5 / 960.0;
    const auto time_of = [&](std::uint32_t t) {
        if (tempo_us == 0 || t <= tempo_tick) return t * TICK_S;
        return tempo_tick * TICK_S + (t - tempo_tick) * (tempo_us / 1e6 / 960.0);
    };
    struct Abs {
        std::uint32_t tick;
        int order;  // file order among events of the same tick
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Abs> events;
    std::uint32_t tick = 0;
    int order = 0;
    // First, so that it comes before the notes of its tick.
    if (tempo_us != 0)
        events.push_back({tempo_tick, order++,
                          {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(tempo_us >> 16),
                           static_cast<std::uint8_t>(tempo_us >> 8), static_cast<std::uint8_t>(tempo_us)}});
    for (int i = 0; i < notes; ++i) {
        tick += steps[static_cast<std::size_t>(i) % steps.size()];
        const auto ch = static_cast<std::uint8_t>(i % 2);
        const auto note = static_cast<std::uint8_t>(36 + i % 60);
        const auto velocity = static_cast<std::uint8_t>(20 + i / 60);
        events.push_back({tick, order++, {static_cast<std::uint8_t>(0x90 | ch), note, velocity}});
        events.push_back({tick + 29 + static_cast<std::uint32_t>(i % 7), order++,
                          {static_cast<std::uint8_t>(0x80 | ch), note, 0}});
    }
    std::stable_sort(events.begin(), events.end(), [](const Abs& a, const Abs& b) { return a.tick < b.tick; });
    DenseSong song;
    Bytes track;
    std::uint32_t last = 0;
    for (const Abs& e : events) {
        track = cat({track, vlq(e.tick - last), e.bytes});
        last = e.tick;
        if (e.bytes[0] != 0xFF) song.messages.push_back({time_of(e.tick), e.bytes});
    }
    track = cat({track, {0x00, 0xFF, 0x2F, 0x00}});
    song.smf = SmfBuilder(0, 960).track(track).bytes();
    return song;
}

}  // namespace tolvo::test

// The beat clock's ticks from a tempo map, and where a run that starts in
// the middle of a song takes them up.

#include <gtest/gtest.h>

#include <cmath>

#include "midi/beat_clock.h"
#include "midi/midi_message.h"

namespace tolvo {
namespace {

struct TickCase {
    const char* name;
    std::vector<TempoPoint> tempos;
    double end;
    std::size_t count;                          // ticks up to and including end
    std::vector<std::pair<std::size_t, double>> at;  // tick index, its time
};

TEST(BeatClock, TicksFollowTheTempoMap) {
    const TickCase cases[] = {
        // 120 bpm: 48 ticks a second, the last one on the end itself.
        {"default tempo", {}, 1.0, 49, {{0, 0.0}, {1, 1.0 / 48}, {48, 1.0}}},
        {"set tempo at the start", {{0.0, 1'000'000}}, 1.0, 25, {{24, 1.0}}},
        // 120 bpm for half a second (24 ticks), then 60 bpm: a tick on the
        // change itself, then one every 1/24 s.
        {"change on a tick", {{0.5, 1'000'000}}, 1.0, 37, {{24, 0.5}, {25, 0.5 + 1.0 / 24}, {36, 1.0}}},
        // The change falls between two ticks (at 10.5 ticks): the position
        // carries over, so the next tick is half a slow tick after it.
        {"change between ticks", {{10.5 / 48, 1'000'000}}, 0.5, 18,
         {{10, 10.0 / 48}, {11, 10.5 / 48 + 0.5 / 24}}},
        // Several changes at one time: the last one is in force.
        {"last of several wins", {{0.0, 250'000}, {0.0, 1'000'000}}, 1.0, 25, {{1, 1.0 / 24}}},
        // A Set Tempo of 1 microsecond: spaced as at the fastest clock.
        {"absurd tempo", {{0.0, 1}}, 0.1, 121, {{1, 60.0 / CLOCK_MAX_BPM / 24}}},
        {"nothing before the start", {}, -1.0, 0, {}},
        {"a song of one instant", {}, 0.0, 1, {{0, 0.0}}},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> ticks = beat_clock_times(c.tempos, c.end);
        EXPECT_EQ(ticks.size(), c.count);
        for (const auto& [i, t] : c.at) {
            ASSERT_LT(i, ticks.size());
            EXPECT_NEAR(ticks[i], t, 1e-9) << "tick " << i;
        }
        for (std::size_t i = 1; i < ticks.size(); ++i) ASSERT_GT(ticks[i], ticks[i - 1]);
    }
}

TEST(BeatClock, NoDriftOverALongSong) {
    // An hour at 120 bpm, broken into many tempo segments of the same tempo:
    // tick 24 * 7200 lies exactly on the hour.
    std::vector<TempoPoint> tempos;
    for (int i = 0; i < 3600; ++i) tempos.push_back({i * 1.0 + 0.3, 500'000});
    const std::vector<double> ticks = beat_clock_times(tempos, 3600.0);
    ASSERT_EQ(ticks.size(), 24u * 7200u + 1u);
    EXPECT_NEAR(ticks.back(), 3600.0, 1e-6);
}

TEST(BeatClock, ABrokenLengthDoesNotTurnIntoGigabytes) {
    EXPECT_EQ(beat_clock_times({{0.0, 1}}, 1e9).size(), CLOCK_MAX_TICKS);
    EXPECT_TRUE(beat_clock_times({}, std::nan("")).empty());
}

TEST(BeatClock, AResumeTakesUpTheTicksAtTheNextSixteenth) {
    const std::vector<double> ticks = beat_clock_times({}, 2.0);  // 1/48 s apart
    const struct {
        double start;
        std::size_t index;
    } cases[] = {
        {0.0, 0},
        {1.0 / 48, 6},                // a tick, but not a sixteenth's
        {6.0 / 48, 6},                // on a sixteenth
        {6.0 / 48 - 1e-12, 6},        // a rounding short of it
        {6.0 / 48 + 1e-6, 12},
        {2.0, 96},                    // the last tick begins a sixteenth
        {2.5, ticks.size()},          // past the end
    };
    for (const auto& c : cases) EXPECT_EQ(beat_clock_resume_index(ticks, c.start), c.index) << c.start;
}

TEST(BeatClock, SystemMessagesOnTheWire) {
    std::uint8_t b[3] = {};
    ASSERT_EQ(encode_short_message(MidiMessage::realtime(CLOCK_TICK), b), 1u);
    EXPECT_EQ(b[0], 0xF8);
    ASSERT_EQ(encode_short_message(MidiMessage::song_position(300), b), 3u);
    EXPECT_EQ(b[0], 0xF2);
    EXPECT_EQ(b[1], 300 & 0x7F);
    EXPECT_EQ(b[2], 300 >> 7);
    // Clamped to what fourteen bits hold.
    ASSERT_EQ(encode_short_message(MidiMessage::song_position(20000), b), 3u);
    EXPECT_EQ(b[1], 0x7F);
    EXPECT_EQ(b[2], 0x7F);
    // A system status with data it does not carry is not sent half-formed.
    EXPECT_EQ(encode_short_message(MidiMessage::realtime(0xF3), b), 0u);
    EXPECT_FALSE(MidiMessage::realtime(CLOCK_TICK).has_channel());
}

}  // namespace
}  // namespace tolvo

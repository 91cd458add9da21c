// The beat clock output end to end on a JACK server with the dummy driver:
// the song on the virtual output, the clock on the virtual clock output, a
// frame-stamping recorder on each. At 80 % of a song with a tempo change of
// its own, the ticks come 24 to the quarter of the scaled tempo, each at its
// frame; Start comes before the first note; a seek in mid-song gives Stop,
// then Song Position and Continue.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/tolvo_core.h"
#include "engine/midi_router.h"
#include "engine/ports/jack_output_port.h"
#include "midi/beat_clock.h"
#include "support/jack_song_fixture.h"

namespace tolvo {
namespace {

using test::DenseSong;
using test::JackRecorder;
using test::StampedMessage;
using Bytes = std::vector<std::uint8_t>;

class JackBeatClock : public test::JackSongTest {
protected:
    JackBeatClock() : JackSongTest("tolvo-test-clock-song") {}

    void SetUp() override {
        test::JackSongTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        router.set_clock_output(VIRTUAL_CLOCK_OUTPUT_NAME);
        ASSERT_TRUE(router.has_clock_port());
        ASSERT_TRUE(clock_reader.connect_to(std::string(":") + VIRTUAL_CLOCK_OUTPUT_NAME));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // connection settles
    }

    // The clock's messages once nothing more has come for 100 ms.
    std::vector<StampedMessage> clock_settled() {
        settled();
        return settled(clock_reader);
    }

    JackRecorder clock_reader{"tolvo-test-clock-reader"};
};

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1];
}

TEST_F(JackBeatClock, At80PercentEveryTickArrivesAtItsFrameAfterStart) {
    // 120 bpm, then 90 bpm from 0.78125 s.
    const DenseSong song = test::make_dense_song(300, test::DENSE_STEPS, 1500, 666'667);
    const std::size_t skip = load(song);
    const std::uint64_t gaps_before = reader.gaps();
    router.set_tempo_percent(80);
    router.enable_send_timing(song.messages.size());
    router.play_from(0.0);
    pump_until([this] { return !router.is_playing(); });
    const std::vector<StampedMessage> clock = clock_settled();
    const std::vector<StampedMessage> all = reader.received_stamped();

    ASSERT_GE(clock.size(), 2u);
    EXPECT_EQ(clock.front().bytes, Bytes{CLOCK_START});
    EXPECT_EQ(clock.back().bytes, Bytes{CLOCK_STOP});
    const auto first_note = std::find_if(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end(),
                                         [](const StampedMessage& m) { return test::is_note_on(m.bytes); });
    ASSERT_NE(first_note, all.end());
    EXPECT_LE(static_cast<std::int32_t>(clock.front().frame - first_note->frame), 0) << "Start after the first note";

    std::vector<StampedMessage> ticks;
    for (const StampedMessage& m : clock)
        if (m.bytes == Bytes{CLOCK_TICK}) ticks.push_back(m);
    const std::vector<double> expected = beat_clock_times({{0.78125, 666'667}}, song.messages.back().time);
    if (!server_kept_every_cycle(gaps_before)) {
        // Ticks of skipped cycles are gone; none may come more often than sent.
        EXPECT_LE(test::without_server_repeats(ticks).size(), expected.size());
        return;
    }
    ASSERT_EQ(ticks.size(), expected.size());
    // Each tick one constant latency after its time at 80 %, to a frame or
    // two. Left out: ticks near a cycle where the server stalled, and those
    // the worker handed over later than the port's margin allows (the
    // clock's own timing record tells; its first entry is Start's).
    const std::vector<std::int64_t> lateness = router.clock_timing_samples();
    std::vector<double> offset_us;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const bool sent_in_time = i + 1 < lateness.size() && lateness[i + 1] < JackOutputPort::MARGIN_NS;
        if (sent_in_time && !near_stall(ticks[i].frame))
            offset_us.push_back(static_cast<double>(ticks[i].usecs) - expected[i] / 0.8 * 1e6);
    }
    if (offset_us.size() < ticks.size() / 2) GTEST_SKIP() << "the JACK server stalled near most ticks: machine too busy";
    const double constant = percentile(offset_us, 0.5);
    std::vector<double> error_us;
    for (double o : offset_us) error_us.push_back(std::abs(o - constant));
    std::printf("period %u frames: %zu of %zu ticks measured, error p99 %.1f us, max %.1f us\n", reader.period(),
                offset_us.size(), ticks.size(), percentile(error_us, 0.99),
                *std::max_element(error_us.begin(), error_us.end()));
    EXPECT_LE(percentile(error_us, 0.99), 100.0);
}

TEST_F(JackBeatClock, ASeekInMidSongStopsThenGivesThePositionAndContinues) {
    const DenseSong song = test::make_dense_song(600);
    load(song);
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    router.seek(2.0);
    router.play_from(router.paused_elapsed());
    pump_until([this] { return !router.is_playing(); });
    std::vector<Bytes> transport;
    for (const StampedMessage& m : clock_settled())
        if (m.bytes != Bytes{CLOCK_TICK}) transport.push_back(m.bytes);
    // Two seconds at 120 bpm: sixteenth 16.
    const std::vector<Bytes> want = {{CLOCK_START}, {CLOCK_STOP}, {SONG_POSITION, 16, 0}, {CLOCK_CONTINUE},
                                     {CLOCK_STOP}};
    EXPECT_EQ(transport, want);
}

}  // namespace
}  // namespace tolvo

// The beat clock output against a recording port that wants its messages
// early (as a JACK port does): Start, every tick of the song's clock on its
// due time at the tempo scale, Stop at the end; Stop at a pause and a seek,
// Song Position and Continue at the resume; a live tempo change keeps every
// tick once on one timeline, and a transpose leaves the clock alone.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/midi_router.h"
#include "midi/beat_clock.h"
#include "support/dense_song.h"
#include "support/early_port.h"
#include "support/router_recording_port.h"

namespace tolvo {
namespace {

using test::Handed;
using Bytes = std::vector<std::uint8_t>;

const Bytes TICK{CLOCK_TICK}, START{CLOCK_START}, CONTINUE{CLOCK_CONTINUE}, STOP{CLOCK_STOP};

class RouterBeatClock : public ::testing::Test {
protected:
    void SetUp() override {
        router.set_out_port(std::make_unique<test::RecordingPort>(song_log));
        router.set_clock_port(std::make_unique<test::EarlyPort>(clock_log, "clock", 10'000'000, 0));
        file = std::make_unique<test::TempMidiFile>(song.smf);
        router.load_midi_song(file->path());
        ticks = beat_clock_times({}, song.messages.back().time);
    }
    // What the clock output was handed since `from`, drops left out.
    std::vector<Handed> clock_messages(std::size_t from = 0) const {
        std::vector<Handed> out;
        const std::vector<Handed> all = clock_log->all();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].kind != Handed::drop) out.push_back(all[i]);
        return out;
    }
    static std::size_t count(const std::vector<Handed>& v, const Bytes& b) {
        std::size_t n = 0;
        for (const Handed& h : v) n += h.bytes == b;
        return n;
    }

    const test::DenseSong song = test::make_dense_song(400);  // about 2 s at 120 bpm
    std::shared_ptr<test::SendLog> song_log = std::make_shared<test::SendLog>();
    std::shared_ptr<test::HandedLog> clock_log = std::make_shared<test::HandedLog>();
    MidiRouter router;
    std::unique_ptr<test::TempMidiFile> file;
    std::vector<double> ticks;
};

TEST_F(RouterBeatClock, FromTheTopStartThenEveryTickAtTheScaledTempoThenStop) {
    for (const int percent : {100, 50, 200}) {
        SCOPED_TRACE(percent);
        const std::size_t before = clock_log->all().size();
        router.set_tempo_for_new_song(percent);
        router.enable_send_timing(ticks.size() + 10);
        router.play_from(0.0);
        ASSERT_TRUE(router.wait_for_worker(20.0));
        const std::vector<Handed> got = clock_messages(before);
        ASSERT_EQ(got.size(), ticks.size() + 2);
        // One timing entry a message handed over, in their order (what the
        // JACK test leans on to leave out ticks handed over late).
        EXPECT_EQ(router.clock_timing_samples().size(), got.size());
        EXPECT_EQ(got.front().bytes, START);
        EXPECT_EQ(got.back().bytes, STOP);
        const double scale = percent / 100.0;
        const std::int64_t start_ns = got.front().due_ns;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            const Handed& h = got[i + 1];
            ASSERT_EQ(h.kind, Handed::at) << i;
            ASSERT_EQ(h.bytes, TICK) << i;
            ASSERT_NEAR(static_cast<double>(h.due_ns - start_ns) * 1e-9, ticks[i] / scale, 2e-9) << i;
        }
        // Stop goes with the song's last message, not a tick or a look-ahead later.
        EXPECT_NEAR(static_cast<double>(got.back().due_ns - start_ns) * 1e-9, song.messages.back().time / scale, 2e-9);
        EXPECT_EQ(got.back().kind, Handed::at);
    }
}

TEST_F(RouterBeatClock, PauseStopsAndTheResumeSaysWhereTheNextSixteenthIs) {
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    router.pause_playback();
    const double paused = router.paused_elapsed();
    const std::vector<Handed> until_pause = clock_messages();
    ASSERT_EQ(until_pause.back().bytes, STOP);
    EXPECT_EQ(until_pause.back().kind, Handed::now);
    EXPECT_EQ(count(until_pause, START), 1u);

    const std::size_t mark = clock_log->all().size();
    router.play_from(paused);
    ASSERT_TRUE(router.wait_for_worker(20.0));
    const std::vector<Handed> resumed = clock_messages(mark);
    const std::size_t first = beat_clock_resume_index(ticks, paused);
    ASSERT_GE(resumed.size(), 3u);
    ASSERT_EQ(resumed[0].bytes.size(), 3u);
    EXPECT_EQ(resumed[0].bytes[0], SONG_POSITION);
    EXPECT_EQ(resumed[0].bytes[1] | (resumed[0].bytes[2] << 7), static_cast<int>(first / 6));
    EXPECT_EQ(resumed[1].bytes, CONTINUE);
    // The ticks take up at that sixteenth, on the resumed run's timeline.
    EXPECT_EQ(count(resumed, TICK), ticks.size() - first);
    ASSERT_EQ(resumed[2].bytes, TICK);
    EXPECT_NEAR(static_cast<double>(resumed[2].due_ns - resumed[1].due_ns) * 1e-9, ticks[first] - paused, 2e-9);
    EXPECT_EQ(resumed.back().bytes, STOP);
}

TEST_F(RouterBeatClock, SeekWhilePlayingStopsThenTheRunContinuesAtTheNewPosition) {
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    router.seek(1.0);
    EXPECT_EQ(clock_messages().back().bytes, STOP);
    const std::size_t mark = clock_log->all().size();
    router.play_from(router.paused_elapsed());
    ASSERT_TRUE(router.wait_for_worker(20.0));
    const std::vector<Handed> resumed = clock_messages(mark);
    // One second at 120 bpm: two quarters, eight sixteenths.
    ASSERT_GE(resumed.size(), 2u);
    EXPECT_EQ(resumed[0].bytes, (Bytes{SONG_POSITION, 8, 0}));
    EXPECT_EQ(resumed[1].bytes, CONTINUE);
    // A stop while not playing tells the clock nothing more.
    const std::size_t after = clock_log->all().size();
    router.stop_playback();
    EXPECT_EQ(clock_messages(after).size(), 0u);
}

// What the clock output delivered: every tick handed over, less those a
// drop withdrew (due at or after its cut; the port committed nothing past it).
std::vector<std::int64_t> delivered_ticks(const std::vector<Handed>& all) {
    std::vector<std::int64_t> due;
    for (const Handed& h : all) {
        if (h.kind == Handed::drop) {
            while (!due.empty() && due.back() >= h.due_ns) due.pop_back();
        } else if (h.kind == Handed::at && h.bytes == TICK) {
            due.push_back(h.due_ns);
        }
    }
    return due;
}

TEST_F(RouterBeatClock, ALiveTempoChangeKeepsEveryTickOnceOnOneTimeline) {
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    router.set_tempo_percent(150);
    ASSERT_TRUE(router.wait_for_worker(20.0));
    const std::vector<std::int64_t> due = delivered_ticks(clock_log->all());
    ASSERT_EQ(due.size(), ticks.size());
    // Spaced at 100 % up to the change and at 150 % after it, with one
    // interval (the one across the switch) in between.
    std::size_t slow = 0, fast = 0, other = 0;
    for (std::size_t i = 1; i < due.size(); ++i) {
        const double gap = static_cast<double>(due[i] - due[i - 1]) * 1e-9;
        const double song_gap = ticks[i] - ticks[i - 1];
        if (std::abs(gap - song_gap) < 2e-9) {
            ASSERT_EQ(fast, 0u) << "a tick at the old tempo after the change, at " << i;
            ++slow;
        } else if (std::abs(gap - song_gap / 1.5) < 2e-9) {
            ++fast;
        } else {
            ++other;
        }
    }
    EXPECT_GT(slow, 0u);
    EXPECT_GT(fast, 0u);
    EXPECT_LE(other, 1u);
}

TEST_F(RouterBeatClock, ATransposeLeavesTheClockAlone) {
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    router.set_transpose(2);
    ASSERT_TRUE(router.wait_for_worker(20.0));
    for (const Handed& h : clock_log->all()) EXPECT_NE(h.kind, Handed::drop);
    EXPECT_EQ(delivered_ticks(clock_log->all()).size(), ticks.size());
}

TEST_F(RouterBeatClock, AClockOutputOpenedMidSongTakesUpAtASixteenth) {
    router.set_clock_port(nullptr);
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto late_log = std::make_shared<test::HandedLog>();
    router.set_clock_port(std::make_unique<test::EarlyPort>(late_log, "clock", 10'000'000, 0));
    ASSERT_TRUE(router.wait_for_worker(20.0));
    const std::size_t n = delivered_ticks(late_log->all()).size();
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, ticks.size());
    EXPECT_EQ((ticks.size() - n) % CLOCK_TICKS_PER_SIXTEENTH, 0u);
    std::size_t transport = 0;
    for (const Handed& h : late_log->all()) transport += h.bytes == START || h.bytes == CONTINUE;
    EXPECT_EQ(transport, 0u);
}

}  // namespace
}  // namespace tolvo

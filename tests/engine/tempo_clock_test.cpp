// The tempo scale's map from song time to the clock, and the router's use
// of it against a recording output: a run at a scale, seek and the length at
// a scale, the current tempo in beats per minute, and a live change that
// keeps every message once with the position continuous.

#include <gtest/gtest.h>

#include <thread>

#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "engine/tempo_clock.h"
#include "support/dense_song.h"
#include "support/router_recording_port.h"

namespace tolvo {
namespace {

using test::TempMidiFile;

TEST(TempoClock, PercentIsClampedToTheRange) {
    const std::pair<int, int> cases[] = {{100, 100}, {25, 25}, {24, 25}, {-5, 25}, {200, 200}, {201, 200}, {87, 87}};
    for (const auto& [in, out] : cases) EXPECT_EQ(clamp_tempo_percent(in), out) << in;
    EXPECT_DOUBLE_EQ(tempo_scale_of(80), 0.8);
}

TEST(TempoClock, ALineMapsSongTimeAtItsScaleAndBack) {
    const TempoLine line{1'000'000'000, 10.0, 0.8};
    EXPECT_EQ(line.due_ns(10.0), 1'000'000'000);
    EXPECT_EQ(line.due_ns(12.0), 1'000'000'000 + 2'500'000'000);  // 2 song seconds at 80 %
    EXPECT_DOUBLE_EQ(line.position_at(line.due_ns(13.7)), 13.7);
    // At 100 % from 0 it is the plain base + t of a run without a scale.
    const TempoLine plain{5'000, 0.0, 1.0};
    EXPECT_EQ(plain.due_ns(1.25), 5'000 + 1'250'000'000);
}

TEST(TempoClock, AChangeKeepsThePositionContinuousAtTheSwitch) {
    RunClock c;
    c.before = TempoLine{0, 2.0, 1.0};
    c.change_scale(1'000'000'000, 1.2);  // at 3 s of song
    EXPECT_DOUBLE_EQ(c.position_at(999'999'999), 3.0 - 1e-9);
    EXPECT_DOUBLE_EQ(c.position_at(1'000'000'000), 3.0);
    EXPECT_NEAR(c.position_at(2'000'000'000), 4.2, 1e-12);
    // Song times map through the same point, never backwards.
    EXPECT_EQ(c.due_ns(3.0), 1'000'000'000);
    std::int64_t last = c.due_ns(2.5);
    for (double t = 2.5; t < 4.0; t += 0.0001) {
        ASSERT_GE(c.due_ns(t), last) << t;
        last = c.due_ns(t);
    }
    EXPECT_EQ(c.due_ns(4.2), 2'000'000'000);
}

TEST(TempoClock, ASecondChangeAtThePendingSwitchOnlyReplacesTheScale) {
    RunClock c;
    c.before = TempoLine{0, 0.0, 1.0};
    c.change_scale(500, 1.5);
    c.change_scale(500, 0.5);
    EXPECT_EQ(c.switch_ns, 500);
    EXPECT_DOUBLE_EQ(c.before.scale, 1.0);
    EXPECT_DOUBLE_EQ(c.after.scale, 0.5);
    EXPECT_DOUBLE_EQ(c.after.anchor_t, 500e-9);
}

TEST(TempoClock, AChangeAfterAPassedSwitchStartsFromTheLineInForce) {
    RunClock c;
    c.before = TempoLine{0, 0.0, 1.0};
    c.change_scale(1'000'000'000, 2.0);  // 1 s of song
    c.change_scale(2'000'000'000, 0.5);  // 3 s of song
    EXPECT_DOUBLE_EQ(c.before.scale, 2.0);
    EXPECT_DOUBLE_EQ(c.after.anchor_t, 3.0);
    EXPECT_DOUBLE_EQ(c.position_at(4'000'000'000), 4.0);
}

TEST(TempoClock, PublishedClockReadsWhatWasWrittenOrNothing) {
    PublishedClock p;
    RunClock out;
    EXPECT_FALSE(p.read(out));
    RunClock c;
    c.before = TempoLine{7, 1.5, 0.25};
    c.change_scale(99, 2.0);
    p.publish(c);
    ASSERT_TRUE(p.read(out));
    EXPECT_EQ(out.switch_ns, 99);
    EXPECT_DOUBLE_EQ(out.before.scale, 0.25);
    EXPECT_DOUBLE_EQ(out.after.anchor_t, c.after.anchor_t);
    p.clear();
    EXPECT_FALSE(p.read(out));
}

// A reader never sees a line of one write with the switch of another.
TEST(TempoClock, PublishedClockIsConsistentUnderAConcurrentWriter) {
    PublishedClock p;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i < 20000; ++i) {
            RunClock c;
            c.before = TempoLine{i, static_cast<double>(i), 1.0};
            c.switch_ns = i;
            c.after = TempoLine{i, static_cast<double>(i), 2.0};
            p.publish(c);
        }
        done = true;
    });
    RunClock out;
    while (!done) {
        if (!p.read(out)) continue;
        ASSERT_EQ(out.before.anchor_ns, out.switch_ns);
        ASSERT_DOUBLE_EQ(out.after.anchor_t, static_cast<double>(out.switch_ns));
    }
    writer.join();
}

// ---- The router at a scale, against a recording output --------------------------

// How fast the position moves (song seconds per real second) over `ms` of
// real time. Each read is bracketed by two clock reads and taken again when
// the thread was held up in between, so a busy machine only lengthens the
// interval, never skews the figure.
double position_rate(const MidiRouter& router, int ms) {
    const auto read = [&](double& at) {
        for (int attempt = 0;; ++attempt) {
            const double a = mono_now();
            const double p = router.song_position();
            const double b = mono_now();
            at = (a + b) / 2;
            if (b - a < 0.0005 || attempt == 20) return p;
        }
    };
    double t1 = 0, t2 = 0;
    const double p1 = read(t1);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const double p2 = read(t2);
    return (p2 - p1) / (t2 - t1);
}

class RouterTempo : public ::testing::Test {
protected:
    void SetUp() override { router.set_out_port(std::make_unique<test::RecordingPort>(log)); }
    // Until the worker has sent its first message (and so set its own map).
    void wait_for_first_send() {
        for (int i = 0; i < 5000 && log->size() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void load(const test::DenseSong& song) {
        file = std::make_unique<TempMidiFile>(song.smf);
        router.load_midi_song(file->path());
        log->clear();
    }
    std::vector<test::SentMessage> notes() const {
        std::vector<test::SentMessage> out;
        for (const auto& m : log->all())
            if (m.bytes.size() == 3 && ((m.bytes[0] & 0xE0) == 0x80)) out.push_back(m);
        return out;
    }
    std::shared_ptr<test::SendLog> log = std::make_shared<test::SendLog>();
    MidiRouter router;
    std::unique_ptr<TempMidiFile> file;
};

TEST_F(RouterTempo, ARunAtTwiceTheTempoTakesHalfTheTime) {
    const test::DenseSong song = test::make_dense_song(60);
    load(song);
    router.set_tempo_percent(200);
    router.play_from(0.0);
    ASSERT_TRUE(router.wait_for_worker(10.0));
    const auto sent = notes();
    ASSERT_EQ(sent.size(), song.messages.size());
    // The sends keep the song's spacing halved: never early, and late only
    // by the worker's lateness (far less than the span at 100 %).
    const double span_s = static_cast<double>(sent.back().t_ns - sent.front().t_ns) * 1e-9;
    const double song_span = song.messages.back().time - song.messages.front().time;
    EXPECT_GE(span_s, song_span / 2.0 - 0.001);
    EXPECT_LT(span_s, song_span * 0.75);
}

TEST_F(RouterTempo, PositionSeekAndLengthStayInSongSecondsAndConvertForTheDisplay) {
    const test::DenseSong song = test::make_dense_song(400);
    load(song);
    router.set_tempo_percent(50);
    EXPECT_EQ(router.tempo_percent(), 50);
    EXPECT_DOUBLE_EQ(router.to_real_seconds(router.song_length()), router.song_length() * 2.0);
    EXPECT_DOUBLE_EQ(router.to_song_seconds(3.0), 1.5);
    router.seek(1.0);
    EXPECT_DOUBLE_EQ(router.song_position(), 1.0);
    // The seek's clean-up is no send of the run: until the worker's first
    // one the position runs on the provisional map.
    log->clear();
    router.play_from(router.paused_elapsed());
    wait_for_first_send();
    EXPECT_GE(router.song_position(), 1.0);
    EXPECT_NEAR(position_rate(router, 150), 0.5, 0.01);
    router.stop_playback();
    // A new song starts at its own tempo, like it starts untransposed.
    load(song);
    EXPECT_EQ(router.tempo_percent(), 100);
    router.set_tempo_for_new_song(90);
    EXPECT_EQ(router.tempo_percent(), 90);
}

TEST_F(RouterTempo, CurrentBpmIsTheSongsTempoAtThePositionTimesTheScale) {
    EXPECT_EQ(router.current_bpm(), 0.0);  // no song
    // 120 bpm, then 90 bpm from tick 1500 (0.78125 s).
    const test::DenseSong song = test::make_dense_song(300, test::DENSE_STEPS, 1500, 666'667);
    load(song);
    EXPECT_NEAR(router.current_bpm(), 120.0, 1e-6);
    router.set_tempo_percent(80);
    EXPECT_NEAR(router.current_bpm(), 96.0, 1e-6);
    router.seek(1.0);
    EXPECT_NEAR(router.current_bpm(), 90.0 * 0.8, 1e-3);
}

// A live change: every message once, in order; the position read around
// it never runs backwards and moves at the new scale afterwards.
TEST_F(RouterTempo, ALiveChangeKeepsEveryMessageOnceAndThePositionContinuous) {
    const test::DenseSong song = test::make_dense_song(500);
    load(song);
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double last = router.song_position();
    router.set_tempo_percent(150);
    for (int i = 0; i < 100; ++i) {
        const double p = router.song_position();
        ASSERT_GE(p, last - 1e-9);
        last = p;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_NEAR(position_rate(router, 150), 1.5, 0.01);
    ASSERT_TRUE(router.wait_for_worker(10.0));
    const auto sent = notes();
    ASSERT_EQ(sent.size(), song.messages.size());
    for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(sent[i].bytes, song.messages[i].bytes) << i;
}

// A change before the worker has read the clock, and one while paused:
// the run simply plays at the new scale.
TEST_F(RouterTempo, AChangeWhileNotPlayingTakesEffectAtTheNextRun) {
    // Long enough (about 6 s at 100 %) that a slow start under a sanitizer
    // still leaves the whole measured stretch inside the song.
    const test::DenseSong song = test::make_dense_song(1200);
    load(song);
    router.play_from(0.0);
    router.set_tempo_percent(200);
    wait_for_first_send();
    // The worker may already have begun its run when the change came: then
    // the change bends the run a look-ahead and 22 ms later. Measured after.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NEAR(position_rate(router, 100), 2.0, 0.01);
    router.pause_playback();
    const double paused = router.paused_elapsed();
    EXPECT_GT(paused, 0.0);
    router.set_tempo_percent(50);
    EXPECT_DOUBLE_EQ(router.song_position(), paused);
    router.play_from(paused);
    ASSERT_TRUE(router.wait_for_worker(30.0));
    const auto sent = notes();
    // The pause's clean-up carries no notes: the song's notes, once each.
    ASSERT_EQ(sent.size(), song.messages.size());
}

}  // namespace
}  // namespace tolvo

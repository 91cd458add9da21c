// The router against an output that wants the song's messages early (as the
// JACK port does): each message is handed over one look-ahead before its due
// time, the due times keep the song's spacing exactly, the position follows
// the due times, and the transport drops what the output holds for later
// before it sends its clean-up.

#include <gtest/gtest.h>

#include <thread>

#include "engine/midi_router.h"
#include "support/dense_song.h"
#include "support/early_port.h"
#include "support/router_recording_port.h"

namespace tolvo {
namespace {

using test::TempMidiFile;
using Bytes = std::vector<std::uint8_t>;

using test::EarlyPort;
using test::Handed;
using test::HandedLog;
constexpr std::int64_t LOOKAHEAD_NS = EarlyPort::DEFAULT_LOOKAHEAD_NS;
constexpr std::int64_t COMMITTED_NS = EarlyPort::DEFAULT_COMMITTED_NS;

class RouterLookahead : public ::testing::Test {
protected:
    void SetUp() override { router.set_out_port(std::make_unique<EarlyPort>(log)); }
    std::shared_ptr<HandedLog> log = std::make_shared<HandedLog>();
    MidiRouter router;
};

TEST_F(RouterLookahead, MessagesAreHandedOverEarlyAndDueOnTheSongsTimeline) {
    const test::DenseSong song = test::make_dense_song(40);
    TempMidiFile f(song.smf);
    router.load_midi_song(f.path());
    router.enable_send_timing(1000);
    router.play_from(0.0);
    // The start time the worker publishes before its first send, read
    // while it plays.
    std::optional<double> start;
    for (int i = 0; i < 2000 && !start; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (const Handed& h : log->all())
            if (h.kind == Handed::at) start = router.current_song_start_time();
    }
    ASSERT_TRUE(start.has_value());
    ASSERT_TRUE(router.wait_for_worker(10.0));

    std::vector<Handed> played;
    for (const Handed& h : log->all())
        if (h.kind == Handed::at) played.push_back(h);
    ASSERT_EQ(played.size(), song.messages.size());
    const auto start_ns = static_cast<std::int64_t>(std::llround(*start * 1e9));
    for (std::size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(played[i].bytes, song.messages[i].bytes);
        // The run's base is what the position counts from: each message is
        // due exactly at its song time after it (the double start time
        // rounds to a microsecond or so).
        EXPECT_NEAR(static_cast<double>(played[i].due_ns - start_ns) * 1e-9, song.messages[i].time, 2e-6);
        // Handed over no later than its time minus the look-ahead allows,
        // never after its due time.
        EXPECT_LE(played[i].handed_ns, played[i].due_ns);
        EXPECT_GE(played[i].due_ns - played[i].handed_ns, LOOKAHEAD_NS - 20'000'000);
    }
    // The worker's lateness is measured against the early hand-over time,
    // not against the due time (which would make every send 30 ms early).
    const SendTimingReport timing = router.send_timing_report();
    EXPECT_EQ(timing.events, song.messages.size());
    EXPECT_GE(timing.lateness_median_ms, 0.0);
    EXPECT_LT(timing.lateness_median_ms, 20.0);
}

TEST_F(RouterLookahead, PauseResumesAfterWhatTheOutputHadCommitted) {
    const test::DenseSong song = test::make_dense_song(400);
    TempMidiFile f(song.smf);
    router.load_midi_song(f.path());
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double start = router.current_song_start_time().value();
    router.pause_playback();
    std::int64_t from_ns = -1;
    for (const Handed& h : log->all())
        if (h.kind == Handed::drop) from_ns = h.due_ns;
    ASSERT_GT(from_ns, 0);
    EXPECT_NEAR(router.paused_elapsed(), static_cast<double>(from_ns + COMMITTED_NS) * 1e-9 - start, 1e-6);
}

struct TransportCase {
    const char* name;
    void (*act)(MidiRouter&);
    bool run_goes_on;  // the song keeps playing after the action
};
// Named in test listings by its name, not by its bytes.
inline void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

class RouterLookaheadTransport : public RouterLookahead, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(RouterLookaheadTransport, DropsWhatTheOutputHoldsBeforeTheCleanUp) {
    const test::DenseSong song = test::make_dense_song(400);
    TempMidiFile f(song.smf);
    router.load_midi_song(f.path());
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t before = log->all().size();
    GetParam().act(router);
    const std::vector<Handed> all = log->all();
    router.stop_playback();

    // The first thing the action hands the output is the drop; every
    // immediate message of its clean-up comes after it.
    std::size_t drop = all.size();
    for (std::size_t i = before; i < all.size(); ++i)
        if (all[i].kind == Handed::drop) {
            drop = i;
            break;
        }
    ASSERT_LT(drop, all.size()) << "no drop";
    for (std::size_t i = before; i < drop; ++i) EXPECT_NE(all[i].kind, Handed::now) << "clean-up before the drop";
    std::size_t immediates = 0;
    for (std::size_t i = drop; i < all.size(); ++i) {
        if (all[i].kind == Handed::now) ++immediates;
        if (all[i].kind == Handed::at) {
            EXPECT_TRUE(GetParam().run_goes_on) << "a song message after the drop";
        }
    }
    EXPECT_GE(immediates, 32u);
}

const TransportCase TRANSPORT_CASES[] = {
    {"Stop", [](MidiRouter& r) { r.stop_playback(); }, false},
    {"PauseThenPanic",
     [](MidiRouter& r) {
         r.pause_playback();
         r.panic();
     },
     false},
    {"Seek", [](MidiRouter& r) { r.seek(0.1); }, false},
    {"Transpose", [](MidiRouter& r) { r.set_transpose(2); }, true},
};

INSTANTIATE_TEST_SUITE_P(Actions, RouterLookaheadTransport, ::testing::ValuesIn(TRANSPORT_CASES),
                         [](const ::testing::TestParamInfo<TransportCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvo

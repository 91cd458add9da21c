// The JACK output port end to end on a JACK server with the dummy driver: a
// recorder that stamps every event with its own frame checks that a dense
// song's notes arrive complete and each at its own frame, and that stop,
// pause, seek and transpose in the middle of it leave no note-on after their
// panic, no hung note and nothing twice.
//
// ctest runs this binary against servers of 64, 256 and 1024 frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/tolvo_core.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "support/dense_song.h"
#include "support/jack_midi_client.h"
#include "support/router_recording_port.h"

namespace tolvo {
namespace {

using test::DenseSong;
using test::JackRecorder;
using test::StampedMessage;
using test::TempMidiFile;
using Bytes = std::vector<std::uint8_t>;

bool is_note(const Bytes& b) { return b.size() == 3 && ((b[0] & 0xF0) == 0x80 || (b[0] & 0xF0) == 0x90); }
bool is_note_on(const Bytes& b) { return b.size() == 3 && (b[0] & 0xF0) == 0x90 && b[2] > 0; }

class JackOutputTiming : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::jack_server_running()) GTEST_SKIP() << "no JACK server (run through ctest)";
        router.start("", "", true);
        ASSERT_EQ(router.out_port_name(), DEFAULT_VIRTUAL_OUTPUT_NAME);
        ASSERT_TRUE(reader.connect_to(std::string(":") + DEFAULT_VIRTUAL_OUTPUT_NAME));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // connection settles
    }
    void TearDown() override { router.stop(); }

    // Loads the song and waits for the reset of the load to arrive; returns
    // how many messages came before the song.
    std::size_t load(const DenseSong& song) {
        file = std::make_unique<TempMidiFile>(song.smf);
        router.load_midi_song(file->path());
        EXPECT_TRUE(reader.wait_for(1 + 16 * 8));
        return 1 + 16 * 8;
    }
    // A server that stalls (a machine too busy for its real-time threads)
    // moves or loses messages whatever the sender does, so a run with a
    // stalled cycle measures nothing.
    bool server_kept_time(std::uint64_t stalls_before) {
        const std::uint64_t stalls = reader.stalls() - stalls_before;
        if (stalls == 0) return true;
        std::printf("the JACK server stalled in %llu cycles during the song\n",
                    static_cast<unsigned long long>(stalls));
        return false;
    }
    // Order and completeness only need every cycle's frames delivered.
    bool server_kept_every_cycle(std::uint64_t gaps_before) {
        const std::uint64_t gaps = reader.gaps() - gaps_before;
        if (gaps == 0) return true;
        std::printf("the JACK server skipped frames in %llu cycles during the song\n",
                    static_cast<unsigned long long>(gaps));
        return false;
    }
    void pump_until(const std::function<bool()>& done, double timeout_s = 20.0) {
        const double until = mono_now() + timeout_s;
        while (!done() && mono_now() < until) {
            router.process_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        router.process_events();
    }
    // Everything recorded once nothing more has come for 100 ms.
    std::vector<StampedMessage> settled() {
        std::size_t n = reader.count();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::size_t now = reader.count();
            if (now == n) return reader.received_stamped();
            n = now;
        }
    }

    MidiRouter router;
    JackRecorder reader{"tolvo-test-timing"};
    std::unique_ptr<TempMidiFile> file;
};

TEST_F(JackOutputTiming, EveryNoteOfADenseSongArrivesAtItsOwnFrame) {
    const DenseSong song = test::make_dense_song(300);
    const std::size_t skip = load(song);
    const std::uint64_t stalls_before = reader.stalls();
    router.play_from(0.0);
    pump_until([this] { return !router.is_playing(); });
    const std::vector<StampedMessage> all = settled();
    if (!server_kept_time(stalls_before)) GTEST_SKIP() << "the JACK server stalled: machine too busy";

    std::vector<StampedMessage> notes;
    for (std::size_t i = skip; i < all.size(); ++i)
        if (is_note(all[i].bytes)) notes.push_back(all[i]);
    // None missing, none extra, in the song's order.
    ASSERT_EQ(notes.size(), song.messages.size());
    for (std::size_t i = 0; i < notes.size(); ++i) ASSERT_EQ(notes[i].bytes, song.messages[i].bytes) << i;

    // Arrival against the song's timeline: one constant latency for all,
    // and each note within a frame or two of it.
    std::vector<double> offset_us;
    for (std::size_t i = 0; i < notes.size(); ++i)
        offset_us.push_back(static_cast<double>(notes[i].usecs) - song.messages[i].time * 1e6);
    std::vector<double> sorted = offset_us;
    std::sort(sorted.begin(), sorted.end());
    const double constant = sorted[sorted.size() / 2];
    std::vector<double> error;
    for (double o : offset_us) error.push_back(std::abs(o - constant));
    std::sort(error.begin(), error.end());
    const double p99 = error[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(error.size()))) - 1];
    const double frame_us = 1e6 / reader.sample_rate();
    RecordProperty("period_frames", static_cast<int>(reader.period()));
    RecordProperty("arrival_error_p99_us", static_cast<int>(std::lround(p99)));
    RecordProperty("arrival_error_max_us", static_cast<int>(std::lround(error.back())));
    std::printf("period %u frames: arrival error p99 %.1f us, max %.1f us\n", reader.period(), p99, error.back());
    EXPECT_LE(p99, 2 * frame_us + 1.0) << "period " << reader.period() << " frames; max " << error.back() << " us";
}

// ---- Transport during a dense passage ------------------------------------------

struct TransportCase {
    const char* name;
    // Acts on the playing router; may play on afterwards.
    void (*act)(MidiRouter&);
};

class JackOutputTransport : public JackOutputTiming, public ::testing::WithParamInterface<TransportCase> {};

// Checks what arrived after the song began: no note-on after the first
// message of the clean-up unless the song was playing again by then (the
// first clean-up message is the first non-note after the song began), no
// note-on twice, and every note-on ended by its note-off or an all-notes-off
// of its channel.
void expect_clean_transport(const std::vector<Bytes>& after_load, bool plays_on, int transpose) {
    std::size_t cleanup = after_load.size();
    for (std::size_t i = 0; i < after_load.size(); ++i)
        if (!is_note(after_load[i])) {
            cleanup = i;
            break;
        }
    ASSERT_LT(cleanup, after_load.size()) << "no clean-up arrived";
    ASSERT_GT(cleanup, 0u) << "nothing of the song arrived before the action";
    std::vector<Bytes> seen;
    for (std::size_t i = 0; i < after_load.size(); ++i) {
        const Bytes& b = after_load[i];
        if (!is_note_on(b)) continue;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), b), 0) << "note-on sent twice at " << i;
        seen.push_back(b);
        if (i > cleanup) {
            EXPECT_TRUE(plays_on) << "note-on after the panic at " << i;
            // A note of the song (note 36 + i % 60 on channel i % 2) keeps the
            // parity of its channel; transposed by one it has the other.
            const bool shifted = ((b[1] - 36) % 2) != (b[0] & 0x0F);
            EXPECT_EQ(shifted, transpose % 2 != 0) << "a note of the old pitch after the panic at " << i;
        }
        bool ended = false;
        for (std::size_t j = i + 1; j < after_load.size() && !ended; ++j) {
            const Bytes& e = after_load[j];
            if (e.size() != 3) continue;
            const bool same_channel = (e[0] & 0x0F) == (b[0] & 0x0F);
            const bool off = ((e[0] & 0xF0) == 0x80 || ((e[0] & 0xF0) == 0x90 && e[2] == 0)) && e[1] == b[1];
            const bool all_off = (e[0] & 0xF0) == 0xB0 && e[1] == 123;
            ended = same_channel && (off || all_off);
        }
        EXPECT_TRUE(ended) << "hung note at " << i;
    }
}

TEST_P(JackOutputTransport, NoNoteOnAfterThePanicNoHungNoteNothingTwice) {
    // Notes less than a millisecond apart, so that at any moment the output
    // holds some for later, even at 64 frames.
    const DenseSong song = test::make_dense_song(1200, test::TIGHT_STEPS);
    const std::size_t skip = load(song);
    const std::uint64_t gaps_before = reader.gaps();
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const TransportCase& c = GetParam();
    c.act(router);
    const bool plays_on = router.is_playing();
    // A song that plays on is left to end by itself, so its own note-offs
    // show whether any note of the old pitch was left hanging.
    pump_until([this] { return !router.is_playing(); });
    const int transpose = router.transpose_value();
    if (!plays_on) router.stop_playback();
    const std::vector<StampedMessage> all = settled();
    if (!server_kept_every_cycle(gaps_before)) GTEST_SKIP() << "the JACK server skipped frames: machine too busy";
    std::vector<Bytes> after_load;
    for (std::size_t i = skip; i < all.size(); ++i) after_load.push_back(all[i].bytes);
    expect_clean_transport(after_load, plays_on, transpose);
}

TEST_F(JackOutputTiming, PauseAndResumeDeliverEveryNoteExactlyOnce) {
    const DenseSong song = test::make_dense_song(400);
    const std::size_t skip = load(song);
    const std::uint64_t gaps_before = reader.gaps();
    router.play_from(0.0);
    for (int k = 0; k < 3; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * k));
        router.pause_playback();
        router.play_from(router.paused_elapsed());
    }
    pump_until([this] { return !router.is_playing(); });
    const std::vector<StampedMessage> all = settled();
    if (!server_kept_every_cycle(gaps_before)) GTEST_SKIP() << "the JACK server skipped frames: machine too busy";
    std::vector<Bytes> notes;
    for (std::size_t i = skip; i < all.size(); ++i)
        if (is_note(all[i].bytes)) notes.push_back(all[i].bytes);
    std::vector<Bytes> expected;
    for (const auto& m : song.messages) expected.push_back(m.bytes);
    EXPECT_EQ(notes.size(), expected.size());
    const auto differ = std::mismatch(notes.begin(), notes.end(), expected.begin(), expected.end());
    EXPECT_TRUE(differ.first == notes.end() && differ.second == expected.end())
        << "first difference at message " << (differ.first - notes.begin()) << " of the song";
}

const TransportCase TRANSPORT_CASES[] = {
    {"Stop", [](MidiRouter& r) { r.stop_playback(); }},
    {"PauseThenPanic",
     [](MidiRouter& r) {
         r.pause_playback();
         r.panic();
     }},
    {"Seek", [](MidiRouter& r) { r.seek(0.1); }},
    {"Transpose", [](MidiRouter& r) { r.set_transpose(1); }},
};

INSTANTIATE_TEST_SUITE_P(Actions, JackOutputTransport, ::testing::ValuesIn(TRANSPORT_CASES),
                         [](const ::testing::TestParamInfo<TransportCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvo

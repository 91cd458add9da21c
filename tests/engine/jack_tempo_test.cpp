// The tempo scale end to end on a JACK server with the dummy driver, heard
// by a recorder that stamps every event with its own frame: a song with a
// tempo change of its own played at 80 % arrives with each note at its song
// time / 0.8, and live changes in the middle of a dense passage keep every
// note exactly once, in order, on one continuous timeline.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "core/tolvo_core.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "engine/ports/jack_output_port.h"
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

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1];
}

class JackTempo : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::jack_server_running()) GTEST_SKIP() << "no JACK server (run through ctest)";
        router.start("", "", true);
        ASSERT_EQ(router.out_port_name(), DEFAULT_VIRTUAL_OUTPUT_NAME);
        ASSERT_TRUE(reader.connect_to(std::string(":") + DEFAULT_VIRTUAL_OUTPUT_NAME));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // connection settles
    }
    void TearDown() override { router.stop(); }

    // Loads the song and waits for the load's reset to arrive; returns how
    // many messages came before the song.
    std::size_t load(const DenseSong& song) {
        file = std::make_unique<TempMidiFile>(song.smf);
        router.load_midi_song(file->path());
        EXPECT_TRUE(reader.wait_for(1 + 16 * 8));
        stalls_before = reader.stall_frames().size();
        return 1 + 16 * 8;
    }
    void pump_until(const std::function<bool()>& done, double timeout_s = 30.0) {
        const double until = mono_now() + timeout_s;
        while (!done() && mono_now() < until) {
            router.process_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        router.process_events();
    }
    // The song's notes as they arrived, once nothing more has come for 100 ms.
    std::vector<StampedMessage> notes_after(std::size_t skip) {
        std::size_t n = reader.count();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (reader.count() == n) break;
            n = reader.count();
        }
        std::vector<StampedMessage> notes;
        const std::vector<StampedMessage> all = reader.received_stamped();
        for (std::size_t i = skip; i < all.size(); ++i)
            if (is_note(all[i].bytes)) notes.push_back(all[i]);
        return notes;
    }
    // A server that skipped frames (a machine too busy for its real-time
    // threads) loses messages whatever the sender does.
    bool server_kept_every_cycle(std::uint64_t gaps_before) {
        const std::uint64_t gaps = reader.gaps() - gaps_before;
        if (gaps == 0) return true;
        std::printf("the JACK server skipped frames in %llu cycles during the song\n",
                    static_cast<unsigned long long>(gaps));
        return false;
    }
    // Every note of the song arrived, once, in the song's order. When the
    // server skipped cycles (a machine too busy for its real-time threads)
    // their messages are lost whatever the sender does, and it may hand a
    // reader the same buffer twice; then a message that comes again within
    // a few periods is the server's repeat, and what arrived must still be
    // the song in its order, with nothing sent twice.
    void expect_song_exactly_once(std::vector<StampedMessage>& notes, const DenseSong& song, bool complete) {
        if (complete) {
            ASSERT_EQ(notes.size(), song.messages.size());
            for (std::size_t i = 0; i < notes.size(); ++i) ASSERT_EQ(notes[i].bytes, song.messages[i].bytes) << i;
            return;
        }
        std::vector<StampedMessage> kept;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            bool repeat = false;
            for (std::size_t j = kept.size(); j-- > 0 && !repeat;) {
                if (notes[i].frame - kept[j].frame > 8 * reader.period()) break;
                repeat = kept[j].bytes == notes[i].bytes;
            }
            if (!repeat) kept.push_back(notes[i]);
        }
        notes = kept;
        std::size_t k = 0;
        for (const StampedMessage& n : notes) {
            while (k < song.messages.size() && song.messages[k].bytes != n.bytes) ++k;
            ASSERT_LT(k, song.messages.size()) << "a note out of order or sent twice";
            ++k;
        }
    }
    // Whether a frame lies within two periods of a cycle in which the server
    // stalled since the song was loaded: there JACK moves messages whatever
    // the sender does.
    bool near_stall(jack_nframes_t frame) const {
        const std::vector<jack_nframes_t> stalls = reader.stall_frames();
        const auto reach = static_cast<std::int64_t>(2 * reader.period());
        for (std::size_t k = stalls_before; k < stalls.size(); ++k) {
            const auto d = static_cast<std::int32_t>(frame - stalls[k]);
            if (d > -reach && d < reach) return true;
        }
        return false;
    }
    // Whether the worker handed message i over later than the port's margin
    // allows: no port can place such a message in a cycle that has begun,
    // so its arrival tells of the machine's load, not of the timeline.
    // (Each message is sent once here, so send i is message i.)
    static bool late(const std::vector<std::int64_t>& lateness, std::size_t i) {
        return i >= lateness.size() || lateness[i] >= JackOutputPort::MARGIN_NS;
    }
    // Where each note-on of the song is in it.
    static std::size_t index_in(const DenseSong& song, const Bytes& b) {
        const auto it = std::find_if(song.messages.begin(), song.messages.end(),
                                     [&](const DenseSong::Message& m) { return m.bytes == b; });
        return static_cast<std::size_t>(it - song.messages.begin());
    }

    MidiRouter router;
    JackRecorder reader{"tolvo-test-tempo"};
    std::unique_ptr<TempMidiFile> file;
    std::size_t stalls_before = 0;
};

// A tempo change of the song itself halfway (120 to 90 bpm), all played at 80 %.
DenseSong song_with_tempo_change(int notes) { return test::make_dense_song(notes, test::DENSE_STEPS, 1500, 666'667); }

TEST_F(JackTempo, At80PercentEveryNoteArrivesAtItsSongTimeOverPointEight) {
    const DenseSong song = song_with_tempo_change(300);
    const std::size_t skip = load(song);
    const std::uint64_t gaps_before = reader.gaps();
    router.set_tempo_percent(80);
    router.enable_send_timing(song.messages.size());
    router.play_from(0.0);
    pump_until([this] { return !router.is_playing(); });
    std::vector<StampedMessage> notes = notes_after(skip);
    expect_song_exactly_once(notes, song, server_kept_every_cycle(gaps_before));

    // As in the port's own timing test: notes near a cycle where the server
    // stalled, or handed over later than the port's margin allows, are left
    // out; JACK moves those whatever the sender does.
    const std::vector<std::int64_t> lateness = router.send_timing_samples();
    std::vector<double> offset_us;
    std::size_t note_ons = 0;
    for (const StampedMessage& m : notes) {
        if (!is_note_on(m.bytes)) continue;
        ++note_ons;
        const std::size_t i = index_in(song, m.bytes);
        ASSERT_LT(i, song.messages.size());
        const bool sent_in_time = i < lateness.size() && lateness[i] < JackOutputPort::MARGIN_NS;
        if (!sent_in_time || near_stall(m.frame)) continue;
        offset_us.push_back(static_cast<double>(m.usecs) - song.messages[i].time / 0.8 * 1e6);
    }
    if (offset_us.size() < note_ons / 2) GTEST_SKIP() << "the JACK server stalled near most notes: machine too busy";
    const double constant = percentile(offset_us, 0.5);
    std::vector<double> error_us;
    for (double o : offset_us) error_us.push_back(std::abs(o - constant));
    std::printf("period %u frames at 80 %%: %zu of %zu note-ons measured, error p99 %.1f us, max %.1f us\n",
                reader.period(), offset_us.size(), note_ons, percentile(error_us, 0.99),
                *std::max_element(error_us.begin(), error_us.end()));
    EXPECT_LE(percentile(error_us, 0.99), 100.0);
}

struct LiveChange {
    const char* name;
    // (milliseconds to wait, percent to set), in order, from the start.
    std::vector<std::pair<int, int>> steps;
};
inline void PrintTo(const LiveChange& c, std::ostream* os) { *os << c.name; }

class JackTempoLive : public JackTempo, public ::testing::WithParamInterface<LiveChange> {};

// Changes while the output holds notes for later: every note arrives once,
// in order, and the arrival times never run backwards nor leave a gap
// longer than the song's own at the slowest scale used.
TEST_P(JackTempoLive, EveryNoteOnceOnOneContinuousTimeline) {
    const DenseSong song = test::make_dense_song(500);
    const std::size_t skip = load(song);
    const std::uint64_t gaps_before = reader.gaps();
    router.enable_send_timing(song.messages.size());
    router.play_from(0.0);
    double slowest = 1.0;
    for (const auto& [wait_ms, percent] : GetParam().steps) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        router.set_tempo_percent(percent);
        slowest = std::min(slowest, percent / 100.0);
        EXPECT_TRUE(router.is_playing());
    }
    pump_until([this] { return !router.is_playing(); });
    std::vector<StampedMessage> notes = notes_after(skip);
    const bool complete = server_kept_every_cycle(gaps_before);
    expect_song_exactly_once(notes, song, complete);
    // The times of a run in which the server skipped cycles are its own.
    if (!complete) return;

    const double frame_us = 1e6 / reader.sample_rate();
    const std::vector<std::int64_t> lateness = router.send_timing_samples();
    std::vector<std::pair<std::size_t, double>> ons;  // song index, arrival
    for (const StampedMessage& m : notes)
        if (is_note_on(m.bytes) && !near_stall(m.frame))
            ons.emplace_back(index_in(song, m.bytes), static_cast<double>(m.usecs));
    // How far each gap between two note-ons lies outside what the song
    // allows: not below zero, not above the song's gap at the slowest
    // scale used (with 100 ppm between the server's frame clock and the
    // playback clock over a long span; notes left out near a stall make
    // some spans long). The server's own clock jitters by a frame or two,
    // so most gaps hold to two frames; a jump or a late re-placement after
    // a change would be milliseconds.
    std::vector<double> outside_us;
    for (std::size_t k = 1; k < ons.size(); ++k) {
        const auto [i, at] = ons[k];
        const auto [h, before] = ons[k - 1];
        if (late(lateness, i) || late(lateness, h)) continue;
        const double gap_us = at - before;
        const double song_gap_us = (song.messages[i].time - song.messages[h].time) * 1e6;
        outside_us.push_back(std::max({0.0, -gap_us, gap_us - song_gap_us / slowest * 1.0001}));
    }
    ASSERT_GT(outside_us.size(), ons.size() / 2);
    const double worst = *std::max_element(outside_us.begin(), outside_us.end());
    std::printf("period %u frames: gaps outside the song's p99 %.1f us, max %.1f us\n", reader.period(),
                percentile(outside_us, 0.99), worst);
    EXPECT_LE(percentile(outside_us, 0.99), 2 * frame_us);
    EXPECT_LE(worst, 1000.0);
}

// One change: the notes before it keep the song's spacing, those after it
// the spacing / 1.2, both on one line through the switch.
TEST_F(JackTempo, From100To120TheTimelineBendsOnceWithoutAJump) {
    const DenseSong song = test::make_dense_song(500);
    const std::size_t skip = load(song);
    const std::uint64_t gaps_before = reader.gaps();
    router.enable_send_timing(song.messages.size());
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const double asked_at = router.song_position();
    router.set_tempo_percent(120);
    const double answered_at = router.song_position();
    EXPECT_EQ(router.tempo_percent(), 120);
    pump_until([this] { return !router.is_playing(); });
    std::vector<StampedMessage> notes = notes_after(skip);
    const bool complete = server_kept_every_cycle(gaps_before);
    expect_song_exactly_once(notes, song, complete);
    if (!complete) return;
    const std::vector<std::int64_t> lateness = router.send_timing_samples();
    // Note-ons only, each by its place in the song (they are all distinct).
    std::vector<std::pair<std::size_t, double>> ons;
    for (const StampedMessage& m : notes)
        if (is_note_on(m.bytes) && !near_stall(m.frame) && !late(lateness, index_in(song, m.bytes)))
            ons.emplace_back(index_in(song, m.bytes), static_cast<double>(m.usecs));

    // The constant latency, from the notes well before the change.
    std::vector<double> before_us;
    for (const auto& [i, at] : ons)
        if (song.messages[i].time < asked_at - 0.1) before_us.push_back(at - song.messages[i].time * 1e6);
    ASSERT_GT(before_us.size(), 20u);
    const double constant = percentile(before_us, 0.5);
    // Where the song was when the new scale took over, from the notes well
    // after it: arrival = constant + s + (t - s) / 1.2.
    std::vector<double> switch_at;
    for (const auto& [i, at] : ons)
        if (song.messages[i].time > asked_at + 0.2)
            switch_at.push_back((at - constant - song.messages[i].time / 1.2 * 1e6) / (1e6 * (1.0 - 1.0 / 1.2)));
    ASSERT_GT(switch_at.size(), 20u);
    const double s = percentile(switch_at, 0.5);
    // A moment after the request: the output's look-ahead (at most 22 ms
    // here) and one wait slice of 20 ms, plus 2 ms; the switch estimate
    // itself is good to a few frames / (1 - 1/1.2).
    EXPECT_GE(s, asked_at - 0.002);
    EXPECT_LE(s, answered_at + 0.05);
    std::vector<double> error_us;
    for (const auto& [i, at] : ons) {
        const double t = song.messages[i].time;
        error_us.push_back(std::abs(at - (constant + (t < s ? t : s + (t - s) / 1.2) * 1e6)));
    }
    std::printf("period %u frames, switch %.4f s (asked at %.4f s): error p99 %.1f us, max %.1f us\n",
                reader.period(), s, asked_at, percentile(error_us, 0.99),
                *std::max_element(error_us.begin(), error_us.end()));
    EXPECT_LE(percentile(error_us, 0.99), 100.0);
}

const LiveChange LIVE_CHANGES[] = {
    {"Faster", {{700, 120}}},
    {"Slower", {{700, 60}}},
    {"TwoInOneBreath", {{600, 140}, {0, 90}}},
    {"UpAndDown", {{400, 200}, {120, 25}, {300, 100}}},
};
INSTANTIATE_TEST_SUITE_P(Changes, JackTempoLive, ::testing::ValuesIn(LIVE_CHANGES),
                         [](const ::testing::TestParamInfo<LiveChange>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvo

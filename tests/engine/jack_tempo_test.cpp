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
#include "support/jack_song_fixture.h"

namespace tolvo {
namespace {

using test::DenseSong;
using test::JackRecorder;
using test::StampedMessage;
using test::TempMidiFile;
using Bytes = std::vector<std::uint8_t>;

using test::is_note;
using test::is_note_on;

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1];
}

class JackTempo : public test::JackSongTest {
protected:
    JackTempo() : JackSongTest("tolvo-test-tempo") {}

    // The song's notes as they arrived, once nothing more has come for 100 ms.
    std::vector<StampedMessage> notes_after(std::size_t skip) {
        std::vector<StampedMessage> notes;
        const std::vector<StampedMessage> all = settled();
        for (std::size_t i = skip; i < all.size(); ++i)
            if (is_note(all[i].bytes)) notes.push_back(all[i]);
        return notes;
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
        notes = test::without_server_repeats(notes);
        std::size_t k = 0;
        for (const StampedMessage& n : notes) {
            while (k < song.messages.size() && song.messages[k].bytes != n.bytes) ++k;
            ASSERT_LT(k, song.messages.size()) << "a note out of order or sent twice";
            ++k;
        }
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
    // As in the other timing cases: where the server stalled near most
    // notes the machine was too busy to tell anything of the timeline.
    std::size_t note_ons = 0;
    for (const StampedMessage& m : notes) note_ons += is_note_on(m.bytes);
    if (outside_us.size() < note_ons / 2)
        GTEST_SKIP() << "the JACK server stalled near most notes or they were handed over late: machine too busy";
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

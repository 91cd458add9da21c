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

class JackOutputTiming : public test::JackSongTest {
protected:
    JackOutputTiming() : JackSongTest("tolvo-test-timing") {}
};

TEST_F(JackOutputTiming, EveryNoteOfADenseSongArrivesAtItsOwnFrame) {
    const DenseSong song = test::make_dense_song(300);
    const std::size_t skip = load(song);
    const std::uint64_t gaps_before = reader.gaps();
    router.enable_send_timing(song.messages.size());
    router.play_from(0.0);
    pump_until([this] { return !router.is_playing(); });
    const std::vector<StampedMessage> all = settled();

    std::vector<StampedMessage> notes;
    for (std::size_t i = skip; i < all.size(); ++i)
        if (is_note(all[i].bytes)) notes.push_back(all[i]);
    // A server that skipped cycles has lost their messages, and its clock
    // (which maps frames to times) takes a while to settle after the jump:
    // arrival times to the frame then tell of the machine, not of the port.
    if (!server_kept_every_cycle(gaps_before))
        GTEST_SKIP() << "the JACK server skipped cycles during the song: machine too busy";
    // None missing, none extra, in the song's order.
    ASSERT_EQ(notes.size(), song.messages.size());
    for (std::size_t i = 0; i < notes.size(); ++i) ASSERT_EQ(notes[i].bytes, song.messages[i].bytes) << i;

    // Arrival of each note-on (each is unique in the song) against the
    // song's timeline: the recorder gives each the time JACK's clock assigns
    // its frame, in the very cycle the port placed it, so every note should
    // arrive one constant latency after its time in the song, to a frame or
    // two. Notes near a cycle where the server stalled are left out: there
    // JACK moves messages whatever the sender does. So are notes the worker
    // itself handed over later than the port's margin allows (its own
    // timing figures tell of those): no port can place them in a cycle that
    // has begun.
    const std::vector<std::int64_t> lateness = router.send_timing_samples();
    std::vector<double> offset_us;
    std::size_t note_ons = 0;
    for (const StampedMessage& m : notes) {
        if (!is_note_on(m.bytes)) continue;
        ++note_ons;
        const auto in_song = std::find_if(song.messages.begin(), song.messages.end(),
                                          [&](const DenseSong::Message& s) { return s.bytes == m.bytes; });
        ASSERT_NE(in_song, song.messages.end());
        const auto index = static_cast<std::size_t>(in_song - song.messages.begin());
        const bool sent_in_time = index < lateness.size() && lateness[index] < JackOutputPort::MARGIN_NS;
        if (!sent_in_time || near_stall(m.frame)) continue;
        offset_us.push_back(static_cast<double>(m.usecs) - in_song->time * 1e6);
    }
    if (offset_us.size() < note_ons / 2)
        GTEST_SKIP() << "the JACK server stalled near most notes: machine too busy";
    std::vector<double> sorted = offset_us;
    std::sort(sorted.begin(), sorted.end());
    const double constant = sorted[sorted.size() / 2];
    std::vector<double> error_us;
    for (double o : offset_us) error_us.push_back(std::abs(o - constant));
    std::sort(error_us.begin(), error_us.end());
    const auto at = [&](double q) {
        return error_us[static_cast<std::size_t>(std::ceil(q * static_cast<double>(error_us.size()))) - 1];
    };
    const double frame_us = 1e6 / reader.sample_rate();
    std::printf("period %u frames: %zu of %zu note-ons measured, arrival error p99 %.1f us, max %.1f us\n",
                reader.period(), offset_us.size(), note_ons, at(0.99), error_us.back());
    EXPECT_LE(at(0.99), 2 * frame_us + 1.0) << "period " << reader.period() << " frames";
}

// What arrived after the load, as bytes; in a run where the server skipped
// cycles, without what it handed over twice.
std::vector<Bytes> after_load_of(const std::vector<StampedMessage>& all, std::size_t skip, bool complete) {
    std::vector<StampedMessage> song(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end());
    if (!complete) song = test::without_server_repeats(song);
    std::vector<Bytes> out;
    for (StampedMessage& m : song) out.push_back(std::move(m.bytes));
    return out;
}

// ---- Transport during a dense passage ------------------------------------------

struct TransportCase {
    const char* name;
    // Acts on the playing router; may play on afterwards.
    void (*act)(MidiRouter&);
};
// Named in test listings by its name, not by its bytes.
inline void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

class JackOutputTransport : public JackOutputTiming, public ::testing::WithParamInterface<TransportCase> {};

// Checks what arrived after the song began: no note-on after the first
// message of the clean-up unless the song was playing again by then (the
// first clean-up message is the first non-note after the song began), no
// note-on twice, and every note-on ended by its note-off or an all-notes-off
// of its channel. Without `complete` (the recorder missed cycles, so a
// note-off may be lost on the way) the hung-note check is left out; the
// others hold whatever was lost.
void expect_clean_transport(const std::vector<Bytes>& after_load, bool plays_on, int transpose, bool complete) {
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
        if (!complete) continue;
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
    const bool complete = server_kept_every_cycle(gaps_before);
    expect_clean_transport(after_load_of(all, skip, complete), plays_on, transpose, complete);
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
    const bool complete = server_kept_every_cycle(gaps_before);
    std::vector<Bytes> notes;
    for (Bytes& b : after_load_of(all, skip, complete))
        if (is_note(b)) notes.push_back(std::move(b));
    std::vector<Bytes> expected;
    for (const auto& m : song.messages) expected.push_back(m.bytes);
    if (!complete) {
        // Messages of the missed cycles are gone, but what did arrive
        // must still be the song in its order: a note resent after the
        // resume would have to be matched far ahead, and the notes after
        // it would then find no match.
        std::size_t k = 0;
        for (const Bytes& n : notes) {
            while (k < expected.size() && expected[k] != n) ++k;
            ASSERT_LT(k, expected.size()) << "a note out of order or resent: " << int(n[0]) << " " << int(n[1]);
            ++k;
        }
        return;
    }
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

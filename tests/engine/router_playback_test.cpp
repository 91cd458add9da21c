// Song playback against a recording port: the reset messages, the order and
// timing of played messages, the transport and the song state after loads
// that fail. Songs are built in the test and last well under a second.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "midi/midi_load_error.h"
#include "engine/midi_router.h"
#include "support/router_recording_port.h"
#include "support/smf_builder.h"

namespace tolvo {
namespace {

using test::ByteList;
using test::cat;
using test::RecordingPort;
using test::SendLog;
using test::SmfBuilder;
using test::TempMidiFile;
using test::vlq;
using Bytes = std::vector<std::uint8_t>;

// 480 ticks per quarter at the default 500000 us: 96 ticks are 0.1 s.
constexpr std::uint32_t T100MS = 96;

Bytes eot() { return {0x00, 0xFF, 0x2F, 0x00}; }
Bytes meta(std::uint32_t delta, std::uint8_t type, const std::string& text) {
    return cat({vlq(delta), {0xFF, type}, vlq(static_cast<std::uint32_t>(text.size())), Bytes(text.begin(), text.end())});
}
Bytes ev(std::uint32_t delta, Bytes bytes) { return cat({vlq(delta), bytes}); }

// Two tracks: notes, a program, controllers and SysEx on one, lyrics and a
// chord marker on the other.
Bytes song_a() {
    const Bytes t1 = cat({ev(0, {0xC0, 5}), ev(0, {0x90, 60, 100}), ev(T100MS, {0x80, 60, 0}),
                          ev(0, {0x90, 62, 100}), ev(T100MS, {0x80, 62, 0}),
                          ev(0, {0xF0, 0x05, 0x7E, 0x10, 0x09, 0x01, 0xF7}),  // GM System On, device 0x10
                          ev(0, {0xB9, 0, 1}),                                // drum bank select
                          ev(0, {0xB1, 0, 5}),                                // bank select elsewhere
                          ev(T100MS / 2, {0x99, 36, 100}), ev(T100MS / 2, {0x89, 36, 0}), eot()});
    const Bytes t2 = cat({meta(0, 0x05, "Hel"), meta(0, 0x06, "[Am]"), meta(T100MS, 0x05, "lo"), eot()});
    return SmfBuilder(1, 480).track(t1).track(t2).bytes();
}
const ByteList SONG_A_SENT = {{0xC0, 5},       {0x90, 60, 100}, {0x80, 60, 0}, {0x90, 62, 100}, {0x80, 62, 0},
                              {0xB1, 0, 5},    {0x99, 36, 100}, {0x89, 36, 0}};

// Four notes, 0.1 s apart, the first at `first` ticks.
Bytes song_steps(std::uint32_t first = 0) {
    Bytes t = ev(first, {0x90, 60, 100});
    for (std::uint8_t n = 61; n < 64; ++n) t = cat({t, ev(T100MS, {0x90, n, 100})});
    t = cat({t, ev(T100MS, {0x80, 60, 0}), eot()});
    return SmfBuilder(0, 480).track(t).bytes();
}

// One note held for two seconds.
Bytes song_held() {
    return SmfBuilder(0, 480).track(cat({ev(0, {0x90, 64, 100}), ev(1920, {0x80, 64, 0}), eot()})).bytes();
}

std::vector<int> note_ons(const ByteList& sent) {
    std::vector<int> out;
    for (const Bytes& b : sent)
        if (b.size() == 3 && (b[0] & 0xF0) == 0x90 && b[2] > 0) out.push_back(b[1]);
    return out;
}

Bytes expected_hard_reset_channel(int ch, int part) {
    const auto s = static_cast<std::uint8_t>(ch);
    const ByteList per_channel = {{static_cast<std::uint8_t>(0xB0 | s), 121, 0}, {static_cast<std::uint8_t>(0xB0 | s), 7, 100},
                                  {static_cast<std::uint8_t>(0xB0 | s), 10, 64}, {static_cast<std::uint8_t>(0xB0 | s), 0, 0},
                                  {static_cast<std::uint8_t>(0xB0 | s), 32, 0},  {static_cast<std::uint8_t>(0xC0 | s), 0},
                                  {static_cast<std::uint8_t>(0xE0 | s), 0, 64},  {static_cast<std::uint8_t>(0xB0 | s), 1, 0}};
    return per_channel[static_cast<std::size_t>(part)];
}

class RouterPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        router.set_out_port(std::make_unique<RecordingPort>(log));
        QObject::connect(&router, &MidiRouter::song_finished, [this] { ++finished; });
    }
    // Pumps like the window's timer until the worker has ended, then once more.
    void pump_until_end(double timeout_s = 5.0) {
        const double until = mono_now() + timeout_s;
        while (router.is_playing() && mono_now() < until) {
            router.process_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        router.process_events();
    }

    std::shared_ptr<SendLog> log = std::make_shared<SendLog>();
    MidiRouter router;
    int finished = 0;
};

// A song over before the window's next pump (an empty file, a one-note
// count-in) still ends: in a setlist with continuous play the show would
// otherwise stop on it.
TEST_F(RouterPlayback, SongThatEndsBeforeTheFirstPumpIsReportedOnce) {
    TempMidiFile f(SmfBuilder(0, 480).track(cat({ev(0, {0x90, 60, 100}), ev(1, {0x80, 60, 0}), eot()})).bytes());
    router.load_midi_song(f.path());
    router.play_from(0.0);
    const double until = mono_now() + 5.0;
    while (router.is_playing() && mono_now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(router.is_playing());
    router.process_events();
    EXPECT_EQ(finished, 1);
    router.process_events();
    EXPECT_EQ(finished, 1);
}

TEST_F(RouterPlayback, LoadSendsTheHardResetAndDoesNotPlay) {
    TempMidiFile f(song_a());
    router.load_midi_song(f.path());
    const ByteList sent = log->bytes();
    ASSERT_EQ(sent.size(), 1u + 16 * 8);
    EXPECT_EQ(sent[0], (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    for (int ch = 0; ch < 16; ++ch)
        for (int part = 0; part < 8; ++part)
            EXPECT_EQ(sent[1 + ch * 8 + part], expected_hard_reset_channel(ch, part)) << ch << "/" << part;
    EXPECT_FALSE(router.is_playing());
    EXPECT_FALSE(router.is_paused());
    EXPECT_DOUBLE_EQ(router.song_length(), 0.3);
    EXPECT_EQ(router.current_song_path(), f.path());
}

TEST_F(RouterPlayback, PlaysTheTimelineInOrderNeverEarlyAndEndsOnce) {
    TempMidiFile f(song_a());
    router.load_midi_song(f.path());
    log->clear();
    router.enable_send_timing(64);
    router.play_from(0.0);
    EXPECT_TRUE(router.is_playing());
    pump_until_end();

    const auto sent = log->all();
    ByteList bytes;
    for (const auto& m : sent) bytes.push_back(m.bytes);
    // Meta events, the GM System On and the drum bank select stay out.
    EXPECT_EQ(bytes, SONG_A_SENT);

    const SendTimingReport timing = router.send_timing_report();
    EXPECT_EQ(timing.events, SONG_A_SENT.size());
    EXPECT_GE(timing.lateness_median_ms, 0.0);
    EXPECT_LT(timing.lateness_max_ms, 200.0);  // order of magnitude only
    // The last event is 0.3 s after the first; sends are never early.
    ASSERT_EQ(sent.size(), SONG_A_SENT.size());
    EXPECT_GE(sent.back().t_ns - sent.front().t_ns, 300'000'000 - static_cast<std::int64_t>(timing.lateness_max_ms * 1e6));

    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(router.is_playing());
    EXPECT_FALSE(router.is_paused());
    EXPECT_DOUBLE_EQ(router.song_position(), 0.0);
    router.process_events();
    EXPECT_EQ(finished, 1);
}

TEST_F(RouterPlayback, PlayFromBeyondTheEndSendsOnlyTheLastMoment) {
    TempMidiFile f(song_a());
    router.load_midi_song(f.path());
    log->clear();
    router.play_from(10.0);
    pump_until_end();
    EXPECT_EQ(log->bytes(), (ByteList{{0x89, 36, 0}}));
}

TEST_F(RouterPlayback, PauseAndResumeSendEveryNoteExactlyOnce) {
    TempMidiFile f(song_steps());
    router.load_midi_song(f.path());
    log->clear();
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    router.pause_playback();
    const double paused_at = router.paused_elapsed();
    EXPECT_TRUE(router.is_paused());
    EXPECT_FALSE(router.is_playing());
    EXPECT_GT(paused_at, 0.05);
    EXPECT_DOUBLE_EQ(router.song_position(), paused_at);

    // Pause clean-up: pitch wheel, modulation and sustain on every channel.
    const ByteList during = log->bytes();
    ASSERT_GE(during.size(), 48u);
    const ByteList tail(during.end() - 48, during.end());
    for (int ch = 0; ch < 16; ++ch) {
        const auto c = static_cast<std::uint8_t>(ch);
        EXPECT_EQ(tail[3 * ch], (Bytes{static_cast<std::uint8_t>(0xE0 | c), 0, 64}));
        EXPECT_EQ(tail[3 * ch + 1], (Bytes{static_cast<std::uint8_t>(0xB0 | c), 1, 0}));
        EXPECT_EQ(tail[3 * ch + 2], (Bytes{static_cast<std::uint8_t>(0xB0 | c), 64, 0}));
    }

    router.play_from(router.paused_elapsed());
    pump_until_end();
    EXPECT_EQ(note_ons(log->bytes()), (std::vector<int>{60, 61, 62, 63}));
    EXPECT_EQ(finished, 1);
}

TEST_F(RouterPlayback, TwoQuickPlayFromCallsLeaveOneWorker) {
    TempMidiFile f(song_steps(T100MS));
    router.load_midi_song(f.path());
    log->clear();
    router.play_from(0.0);
    router.play_from(0.0);
    pump_until_end();
    EXPECT_EQ(note_ons(log->bytes()), (std::vector<int>{60, 61, 62, 63}));
}

TEST_F(RouterPlayback, StopSilencesAHeldNoteAndNothingOfTheSongFollowsTheLastPanic) {
    TempMidiFile f(song_held());
    router.load_midi_song(f.path());
    log->clear();
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    router.stop_playback();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a stray worker would send here

    const ByteList sent = log->bytes();
    ASSERT_GE(sent.size(), 1u + 32 + 96 + 32);
    EXPECT_EQ(sent.front(), (Bytes{0x90, 64, 100}));
    // panic, the per-channel clean-up, panic again: nothing after it.
    const ByteList last_panic(sent.end() - 32, sent.end());
    for (int ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(last_panic[2 * ch], (Bytes{static_cast<std::uint8_t>(0xB0 | ch), 120, 0}));
        EXPECT_EQ(last_panic[2 * ch + 1], (Bytes{static_cast<std::uint8_t>(0xB0 | ch), 123, 0}));
    }
    const ByteList cleanup(sent.end() - 32 - 96, sent.end() - 32);
    EXPECT_EQ(cleanup[0], (Bytes{0xB0, 64, 0}));
    EXPECT_EQ(cleanup[3], (Bytes{0xB0, 121, 0}));
    EXPECT_EQ(note_ons(sent), std::vector<int>{64});
    EXPECT_TRUE(router.is_paused());
    EXPECT_DOUBLE_EQ(router.song_position(), 0.0);
    router.process_events();
    EXPECT_EQ(finished, 0);
}

TEST_F(RouterPlayback, SeekCleansUpEveryChannelAndWaitsPaused) {
    TempMidiFile f(song_held());
    router.load_midi_song(f.path());
    router.play_from(0.0);
    // The worker sends the held note on its own thread; only once it has
    // gone out is everything the seek sends the seek's own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (note_ons(log->bytes()).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(note_ons(log->bytes()), std::vector<int>{64});
    router.process_events();
    log->clear();
    router.seek(1.5);
    EXPECT_TRUE(router.is_paused());
    EXPECT_FALSE(router.is_playing());
    EXPECT_DOUBLE_EQ(router.song_position(), 1.5);
    const ByteList sent = log->bytes();
    ASSERT_EQ(sent.size(), 16u * 5);
    EXPECT_EQ(sent[0], (Bytes{0xE0, 0, 64}));
    EXPECT_EQ(sent[4], (Bytes{0xB0, 123, 0}));
    EXPECT_EQ(sent[79], (Bytes{0xBF, 123, 0}));
    router.seek(-3.0);
    EXPECT_DOUBLE_EQ(router.paused_elapsed(), 0.0);
    router.process_events();
    EXPECT_EQ(finished, 0);
}

TEST_F(RouterPlayback, StopAndLoadInOneStepIsNoNaturalEnd) {
    TempMidiFile a(song_held());
    TempMidiFile b(song_steps());
    router.load_midi_song(a.path());
    router.play_from(0.0);
    router.process_events();  // the pump has seen it playing
    router.stop_playback();
    router.load_midi_song(b.path());
    router.process_events();
    EXPECT_EQ(finished, 0);
}

TEST_F(RouterPlayback, LoadingDuringPlaybackEndsTheRunBeforeTheReset) {
    TempMidiFile a(song_held());
    TempMidiFile b(song_steps(T100MS * 5));
    router.load_midi_song(a.path());
    router.play_from(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    router.load_midi_song(b.path());
    log->clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(log->bytes().empty());  // the old run is over
    EXPECT_FALSE(router.is_playing());
    EXPECT_EQ(router.current_song_path(), b.path());
}

// The slow half of a load runs beside a playing song and touches nothing of
// the router: the song plays on, whole, and nothing is sent for the new
// one until it is installed, which ends the run, resets and swaps.
TEST_F(RouterPlayback, APreparedSongWaitsBesideThePlayingOneUntilInstalled) {
    TempMidiFile playing(song_steps());
    TempMidiFile next(song_a());
    router.load_midi_song(playing.path());
    router.play_from(0.0);
    std::shared_ptr<PreparedSong> prepared;
    std::thread([&] { prepared = MidiRouter::prepare_song_file(next.path()); }).join();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->path, next.path());
    pump_until_end();
    EXPECT_EQ(note_ons(log->bytes()), (std::vector<int>{60, 61, 62, 63})) << "the playing song, whole";
    EXPECT_EQ(router.current_song_path(), playing.path());
    EXPECT_FALSE(router.lyrics() && !router.lyrics()->lines.empty());

    log->clear();
    const auto replaced = router.install_song(std::move(*prepared));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->events.size(), 5u) << "the playing song's timeline is handed back";
    const ByteList sent = log->bytes();
    ASSERT_EQ(sent.size(), 1u + 16 * 8) << "the hard reset, at the install";
    EXPECT_EQ(router.current_song_path(), next.path());
    EXPECT_DOUBLE_EQ(router.song_length(), 0.3);
    ASSERT_TRUE(router.lyrics());
    EXPECT_FALSE(router.lyrics()->lines.empty());
    EXPECT_FALSE(router.is_playing());
}

TEST_F(RouterPlayback, AFailedLoadLeavesThePreviousSongWhole) {
    TempMidiFile good(song_a());
    router.load_midi_song(good.path());
    const auto timeline = router.song_events();
    const auto lyrics = router.lyrics();
    const auto chords = router.chords();
    const double length = router.song_length();

    // Whether it fails in the loader or after it, nothing is sent: the
    // output is reset only when a prepared song is installed.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"not_midi", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"format_2", SmfBuilder(2, 480).track(cat({ev(0, {0x90, 60, 1}), eot()})).bytes()},
    };
    for (const Case& c : cases) {
        TempMidiFile bad(c.bytes);
        log->clear();
        EXPECT_ANY_THROW(router.load_midi_song(bad.path())) << c.name;
        EXPECT_EQ(router.song_events(), timeline) << c.name;
        EXPECT_EQ(router.lyrics(), lyrics) << c.name;
        EXPECT_EQ(router.chords(), chords) << c.name;
        EXPECT_EQ(router.current_song_path(), good.path()) << c.name;
        EXPECT_DOUBLE_EQ(router.song_length(), length) << c.name;
        EXPECT_TRUE(log->bytes().empty()) << c.name;
    }
    // And it still plays.
    log->clear();
    router.play_from(0.0);
    pump_until_end();
    EXPECT_EQ(log->bytes(), SONG_A_SENT);
}

TEST_F(RouterPlayback, ASongOfOnlyMetaEventsDoesNotPlay) {
    TempMidiFile f(SmfBuilder(1, 480).track(cat({meta(0, 0x01, "title"), meta(480, 0x06, "x"), eot()})).bytes());
    router.load_midi_song(f.path());
    ASSERT_TRUE(router.song_events());
    EXPECT_TRUE(router.song_events()->events.empty());
    router.play_from(0.0);
    EXPECT_FALSE(router.is_playing());
}

TEST_F(RouterPlayback, PortThatFailsEverySendDoesNotStopPlayback) {
    TempMidiFile f(song_a());
    router.load_midi_song(f.path());
    auto dead = std::make_shared<SendLog>();
    router.set_out_port(std::make_unique<RecordingPort>(dead, "dead", true));
    router.play_from(0.0);
    pump_until_end();
    EXPECT_EQ(finished, 1);
}

TEST_F(RouterPlayback, LyricsChordsAndTransposeBelongToTheLoadedSong) {
    TempMidiFile f(song_a());
    router.load_midi_song(f.path());
    LyricView view = router.lyric_view(0.0);
    ASSERT_TRUE(view.lyrics);
    EXPECT_EQ(view.current_line, "Hello");
    EXPECT_EQ(view.song_path, f.path());
    ASSERT_TRUE(view.chords);
    ASSERT_EQ(view.chords->size(), 1u);
    EXPECT_EQ(view.chords->front().label, "Am");
    EXPECT_EQ(router.get_syllables_for_line(0).size(), 2u);
    ASSERT_TRUE(router.get_active_syllable_at(0.15));
    EXPECT_EQ(router.get_active_syllable_at(0.15)->text, "lo");

    router.set_transpose(2);
    EXPECT_EQ(router.chords()->front().label, "Bm");
    EXPECT_EQ(router.chords_original()->front().label, "Am");

    // A new load starts untransposed, without a panic.
    log->clear();
    router.load_midi_song(f.path());
    EXPECT_EQ(router.transpose_value(), 0);
    EXPECT_EQ(router.chords()->front().label, "Am");
    EXPECT_EQ(log->size(), 1u + 16 * 8);
}

// Block chords, one bar (1920 ticks, 2 s) each, and no chord events.
Bytes song_of_chords(const std::vector<std::vector<std::uint8_t>>& bars, const Bytes& head = {}) {
    Bytes t = head;
    for (const auto& bar : bars) {
        for (const std::uint8_t n : bar) t = cat({t, ev(0, {0x90, n, 90})});
        for (std::size_t i = 0; i < bar.size(); ++i) t = cat({t, ev(i == 0 ? 1920 : 0, {0x80, bar[i], 0})});
    }
    return SmfBuilder(0, 480).track(cat({t, eot()})).bytes();
}

TEST_F(RouterPlayback, ChordsAreFoundInTheNotesOfASongThatNamesNone) {
    // Eb - Ab - Bb7 - Eb with a key signature of three flats.
    const Bytes key = {0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00};
    TempMidiFile f(song_of_chords({{51, 55, 58}, {56, 60, 63}, {46, 50, 53, 56}, {51, 55, 58}}, key));
    router.load_midi_song(f.path());
    // Loading does not wait for the detection; the song can play at once.
    ASSERT_TRUE(router.wait_for_chord_detection(10.0));
    LyricView view = router.lyric_view(0.0);
    ASSERT_TRUE(view.chords);
    EXPECT_TRUE(view.chords_detected);
    std::vector<std::string> labels;
    for (const ChordSpan& c : *view.chords) labels.push_back(c.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Eb", "Ab", "Bb7", "Eb"}));
    EXPECT_DOUBLE_EQ(view.chords->at(1).start, 2.0);

    // Detected chords transpose like the file's own: Eb up 2 is F major.
    router.set_transpose(2);
    EXPECT_EQ(router.chords()->at(2).label, "C7");
    router.set_transpose(-1);
    EXPECT_EQ(router.chords()->at(1).label, "G");
    EXPECT_EQ(router.chords()->at(0).label, "D");

    // A song with chord events shows those, marked as not detected.
    TempMidiFile named(song_a());
    router.load_midi_song(named.path());
    ASSERT_TRUE(router.wait_for_chord_detection(10.0));
    EXPECT_FALSE(router.lyric_view(0.0).chords_detected);
    EXPECT_EQ(router.chords()->front().label, "Am");
}

TEST_F(RouterPlayback, ANewSongCancelsTheDetectionOfTheOldOne) {
    TempMidiFile first(song_of_chords({{60, 64, 67}, {65, 69, 72}}));
    TempMidiFile second(song_of_chords({{62, 66, 69}, {67, 71, 74}}));
    router.load_midi_song(first.path());
    router.load_midi_song(second.path());
    ASSERT_TRUE(router.wait_for_chord_detection(10.0));
    ASSERT_TRUE(router.chords());
    ASSERT_EQ(router.chords()->size(), 2u);
    EXPECT_EQ(router.chords()->front().label, "D");
    EXPECT_EQ(router.current_song_path(), second.path());
}

TEST_F(RouterPlayback, TransposedFileChordsAreSpelledInTheSongsKey) {
    // Markers E7/G# and A in a song without a key signature: A major.
    const Bytes t = cat({meta(0, 0x06, "A"), meta(960, 0x06, "E7/G#"), meta(960, 0x06, "A"), ev(960, {0x90, 60, 1}),
                         eot()});
    TempMidiFile f(SmfBuilder(0, 480).track(t).bytes());
    router.load_midi_song(f.path());
    ASSERT_TRUE(router.wait_for_chord_detection(10.0));
    EXPECT_FALSE(router.chords_detected());
    EXPECT_EQ(router.chords()->at(1).label, "E7/G#");
    router.set_transpose(1);
    EXPECT_EQ(router.chords()->at(0).label, "Bb");
    EXPECT_EQ(router.chords()->at(1).label, "F7/A");
    router.set_transpose(-2);
    EXPECT_EQ(router.chords()->at(1).label, "D7/F#");
}

TEST_F(RouterPlayback, ReplayingFromTheStartRewindsTheLyricLine) {
    const Bytes t = cat({meta(0, 0x05, "\\one"), meta(T100MS, 0x05, "/two"), ev(T100MS, {0x90, 60, 1}), eot()});
    TempMidiFile f(SmfBuilder(0, 480).track(t).bytes());
    router.load_midi_song(f.path());
    EXPECT_EQ(router.lyric_view(0.15).current_line, "two");
    router.stop_playback();
    EXPECT_EQ(router.lyric_view(0.0).current_line, "one");
}

}  // namespace
}  // namespace tolvo

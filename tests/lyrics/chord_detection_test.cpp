#include "lyrics/chord_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "lyrics/beat_grid.h"
#include "lyrics/musical_key.h"
#include "midi/key_signature.h"

namespace tolvo {
namespace {

constexpr int TPB = 480;
constexpr int BAR = 4 * TPB;

// Builds a song in memory: notes by absolute tick on tracks of their own,
// turned into delta times when the song is taken.
class Song {
public:
    Song& note(int track, std::uint64_t tick, std::uint64_t length, int channel, int pitch,
               int velocity = 90) {
        at(track, tick, MidiMessage::note_on(channel, pitch, velocity));
        at(track, tick + length, MidiMessage::note_off(channel, pitch));
        return *this;
    }
    // Block chord: every pitch held for `length`.
    Song& chord(int track, std::uint64_t tick, std::uint64_t length, std::initializer_list<int> pitches) {
        for (const int p : pitches) note(track, tick, length, 0, p, 80);
        return *this;
    }
    Song& drums(std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t t = from; t < to; t += TPB / 2) {
            note(3, t, 60, 9, (t / (TPB / 2)) % 2 ? 42 : 36, 110);
            note(3, t, 60, 9, 38, 100);
        }
        return *this;
    }
    Song& meta(std::uint64_t tick, MetaKind kind, std::uint8_t type, std::int32_t value) {
        MidiMessage m = MidiMessage::meta_message(kind, type);
        m.value = value;
        at(0, tick, m);
        return *this;
    }
    Song& tempo(std::uint64_t tick, int us_per_quarter) {
        return meta(tick, MetaKind::set_tempo, 0x51, us_per_quarter);
    }
    Song& time_signature(std::uint64_t tick, int num, int denom_exp) {
        return meta(tick, MetaKind::time_signature, 0x58, pack_time_signature(num, denom_exp, 24, 8));
    }

    ParsedMidiFile file() const {
        ParsedMidiFile f;
        f.ticks_per_beat = TPB;
        for (auto events : tracks_) {
            std::stable_sort(events.begin(), events.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            MidiTrack track;
            std::uint64_t prev = 0;
            for (const auto& [tick, msg] : events) {
                track.push_back({static_cast<std::uint32_t>(tick - prev), msg});
                prev = tick;
            }
            f.tracks.push_back(std::move(track));
        }
        return f;
    }

    void event(int track, std::uint64_t tick, MidiMessage m) { at(track, tick, m); }

private:
    void at(int track, std::uint64_t tick, MidiMessage m) {
        if (static_cast<int>(tracks_.size()) <= track) tracks_.resize(track + 1);
        tracks_[track].emplace_back(tick, m);
    }
    std::vector<std::vector<std::pair<std::uint64_t, MidiMessage>>> tracks_;
};

std::vector<std::string> labels(const ChordDetectionResult& r) {
    std::vector<std::string> out;
    for (const ChordSpan& s : r.spans) out.push_back(s.label);
    return out;
}

// I-vi-IV-V in C, twice, the right hand in changing inversions, a root bass
// except under the fifth bar, a melody with passing notes, drums throughout.
// The tempo halves at bar 3, so bars last 2 s, then 4 s.
TEST(ChordDetection, PopProgressionWithInversions) {
    Song song;
    song.tempo(0, 500000).tempo(2 * BAR, 1000000).time_signature(0, 4, 2);
    const std::vector<std::vector<int>> right = {
        {64, 67, 72}, {60, 64, 69}, {60, 65, 69}, {62, 67, 71},   // C, Am, F (2nd inv.), G
        {67, 72, 76}, {64, 69, 72}, {65, 69, 72}, {59, 62, 67}};  // C, Am (1st), F, G
    const int bass[] = {36, 45, 41, 43, 40, 45, 41, 43};          // bar 5: C over E
    const int melody[] = {72, 74, 76, 74};
    for (int bar = 0; bar < 8; ++bar) {
        const std::uint64_t t = static_cast<std::uint64_t>(bar) * BAR;
        song.chord(1, t, BAR, {right[bar][0], right[bar][1], right[bar][2]});
        song.note(2, t, BAR, 1, bass[bar], 100);
        // Two quarter notes of the chord, two eighth-note passing tones.
        song.note(4, t, TPB, 2, melody[bar % 4], 100);
        song.note(4, t + TPB, TPB / 2, 2, melody[bar % 4] + 2, 90);
        song.note(4, t + 3 * TPB / 2, TPB / 2, 2, melody[bar % 4] - 1, 90);
    }
    song.drums(0, 8 * BAR);
    const ParsedMidiFile file = song.file();

    const ChordDetectionResult r = detect_chords(file, std::nullopt);
    EXPECT_EQ(labels(r), (std::vector<std::string>{"C", "Am", "F", "G", "C/E", "Am", "F", "G"}));
    EXPECT_EQ(key_name(r.key), "C");
    ASSERT_EQ(r.spans.size(), 8u);
    const double starts[] = {0.0, 2.0, 4.0, 8.0, 12.0, 16.0, 20.0, 24.0};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(r.spans[i].start, starts[i], 1e-9) << i;
    EXPECT_NEAR(r.spans.back().end, 28.0, 1e-9);
}

// A 12-bar blues in Bb with sevenths, a walking bass and a key signature:
// labels come out as a Bb player reads them, and the walk makes no slashes.
TEST(ChordDetection, TwelveBarBluesWithSevenths) {
    Song song;
    song.meta(0, MetaKind::key_signature, 0x59, key_signature_index(-2, 0));
    const int roots[] = {10, 3,  10, 10, 3,  3,
                         10, 10, 5,  3,  10, 5};  // Bb7 Eb7 Bb7 Bb7 Eb7 Eb7 Bb7 Bb7 F7 Eb7 Bb7 F7
    for (int bar = 0; bar < 12; ++bar) {
        const std::uint64_t t = static_cast<std::uint64_t>(bar) * BAR;
        const int r = 48 + roots[bar];
        // Shell voicing around middle C: third, fifth, seventh, root.
        song.chord(1, t, BAR, {r + 4, r + 7, r + 10, r + 12});
        const int walk[] = {0, 4, 7, 9};
        for (int beat = 0; beat < 4; ++beat)
            song.note(2, t + beat * TPB, TPB, 1, 36 + roots[bar] + walk[beat], 100);
    }
    song.drums(0, 12 * BAR);
    const ChordDetectionResult r =
        detect_chords(song.file(), key_from_signature_index(key_signature_index(-2, 0)));
    EXPECT_EQ(labels(r),
              (std::vector<std::string>{"Bb7", "Eb7", "Bb7", "Eb7", "Bb7", "F7", "Eb7", "Bb7", "F7"}));
}

// Each quality alone, one bar over a root bass, in its own song.
TEST(ChordDetection, EveryQualityIsRecognised) {
    const struct {
        std::vector<int> upper;  // above the bass C2
        const char* label;
    } cases[] = {
        {{60, 64, 67}, "C"},         {{60, 63, 67}, "Cm"},      {{60, 64, 67, 70}, "C7"},
        {{60, 64, 67, 71}, "Cmaj7"}, {{60, 63, 67, 70}, "Cm7"}, {{60, 63, 66}, "Cdim"},
        {{60, 64, 68}, "Caug"},      {{60, 62, 67}, "Csus2"},   {{60, 65, 67}, "Csus4"},
        {{60, 63, 66, 70}, "Cm7b5"}, {{60, 64, 67, 69}, "C6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Song song;
        for (const int p : c.upper) song.note(1, 0, 2 * BAR, 0, p, 80);
        song.note(2, 0, 2 * BAR, 1, 36, 100);
        const ChordDetectionResult r = detect_chords(song.file(), MusicalKey{0, false});
        EXPECT_EQ(labels(r), std::vector<std::string>{c.label});
    }
}

// Two bars of C, two bars of rest, two bars of G: the rest is "no chord".
TEST(ChordDetection, LongRestIsNoChord) {
    Song song;
    song.chord(1, 0, 2 * BAR, {48, 52, 55, 60}).chord(1, 4 * BAR, 2 * BAR, {43, 47, 50, 55});
    const ChordDetectionResult r = detect_chords(song.file(), std::nullopt);
    ASSERT_EQ(labels(r), (std::vector<std::string>{"C", NO_CHORD_LABEL, "G"}));
    EXPECT_NEAR(r.spans[1].start, 4.0, 1e-9);
    EXPECT_NEAR(r.spans[1].end, 8.0, 1e-9);
    EXPECT_NEAR(r.spans[2].end, 12.0, 1e-9);
}

// Nothing that names a chord gives no chords at all.
TEST(ChordDetection, NoChordRatherThanAGuess) {
    const struct {
        const char* name;
        Song song;
    } cases[] = {
        {"drums only", Song().drums(0, 8 * BAR)},
        {"empty song", Song()},
        {"a lone melody",
         [] {
             Song s;
             const int line[] = {60, 62, 64, 65, 67, 65, 64, 62};
             for (int i = 0; i < 32; ++i) s.note(1, i * TPB, TPB, 0, line[i % 8]);
             return s;
         }()},
        {"XG drum kit on channel 2",
         [] {
             Song s;
             s.event(1, 0, MidiMessage::control_change(1, 0, 127));
             for (const int p : {48, 52, 55, 60}) s.note(1, 0, 4 * BAR, 1, p);
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(detect_chords(c.song.file(), std::nullopt).spans.empty());
    }
}

TEST(ChordDetection, CancelledDetectionGivesNothing) {
    Song song;
    song.chord(1, 0, 4 * BAR, {48, 52, 55});
    std::atomic<bool> cancel{true};
    const ParsedMidiFile file = song.file();
    EXPECT_TRUE(analyse_chords(file, &cancel).empty());
    EXPECT_FALSE(analyse_chords(file).empty());
}

TEST(BeatGrid, FollowsTempoAndTimeSignature) {
    Song song;
    // One bar of 4/4 at 120, then 6/8 (two dotted-quarter beats a bar) at 60.
    song.tempo(0, 500000).time_signature(0, 4, 2).time_signature(BAR, 6, 3).tempo(BAR, 1000000);
    song.note(1, 0, BAR + 2 * 3 * TPB / 2, 0, 60);
    const BeatGrid grid = build_beat_grid(song.file(), last_tick(song.file()));
    ASSERT_EQ(grid.windows(), 6u);
    const double seconds[] = {0.0, 0.5, 1.0, 1.5, 2.0, 3.5, 5.0};
    for (std::size_t i = 0; i <= 6; ++i) EXPECT_NEAR(grid.seconds[i], seconds[i], 1e-9) << i;
    EXPECT_EQ(grid.downbeat, (std::vector<bool>{true, false, false, false, true, false}));
}

TEST(BeatGrid, ManyBeatsShareWindows) {
    Song song;
    song.note(1, 0, 1, 0, 60).note(1, static_cast<std::uint64_t>(TPB) * 100000, 1, 0, 60);
    const BeatGrid grid = build_beat_grid(song.file(), last_tick(song.file()));
    EXPECT_LE(grid.windows(), MAX_BEAT_WINDOWS);
    EXPECT_GT(grid.beats_per_window, 1u);
}

}  // namespace
}  // namespace tolvo

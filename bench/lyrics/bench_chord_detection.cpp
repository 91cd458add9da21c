// How well and how fast chords are found in the notes of songs that name
// none. A timing program rather than a Google Benchmark: the figures that
// matter are agreement percentages and a confusion table next to the times.
//
//   bench_chord_detection [--no-mma]
//
// 1. Built songs with known progressions: block chords in random inversions,
//    a walking or root bass, a melody with passing notes, drums, at random
//    tempos and keys. Agreement (root and quality) per beat.
// 2. Arranged songs whose chords are known as a chart, the way songs with
//    chord events carry them: the charts are rendered by Debian's "mma"
//    accompaniment generator in several of its grooves (strummed and picked
//    guitars, comping piano, walking bass, pads, anticipations), then
//    detection runs as if the song named no chords. Skipped without mma.
// 3. Speed of the whole detection for a 150 KB and a 10 MB song.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lyrics/beat_grid.h"
#include "lyrics/chord_detection.h"
#include "lyrics/musical_key.h"
#include "midi/midi_loader.h"

namespace {

using namespace tolvo;

// Ticks per quarter note, written into the header's division field and used for all beat
// arithmetic: a 4/4 bar is 4 * 480 = 1920 ticks and an eighth is 240.
constexpr int TPB = 480;
// Quality of a chart chord whose suffix is not in the table of read_chart_chord; Tally::add skips
// such beats, so they count neither as beats nor as agreement.
constexpr int NONE = -1;

// ---- A small Standard MIDI File writer ------------------------------------

struct Event {
    // Absolute tick; smf_bytes turns these into deltas after sorting.
    std::uint64_t tick;
    // The whole message, status byte included, with no running status.
    std::vector<std::uint8_t> bytes;
};

// Emits seven bits per byte, most significant group first, with 0x80 on every byte but the last.
// Example: 200 gives buf = {0x48, 0x81}, written as 0x81 0x48. Ten bytes hold any 64-bit value.
void put_vlq(std::vector<std::uint8_t>& out, std::uint64_t v) {
    std::uint8_t buf[10];
    int n = 0;
    buf[n++] = static_cast<std::uint8_t>(v & 0x7F);
    while (v >>= 7) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n > 0) out.push_back(buf[--n]);
}

// Takes the tracks by value so the sort below leaves the caller's vectors untouched.
std::vector<std::uint8_t> smf_bytes(std::vector<std::vector<Event>> tracks) {
    // Header chunk of length 6, format 1, followed by the big-endian track count and division.
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    out.push_back(static_cast<std::uint8_t>(tracks.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(tracks.size()));
    out.push_back(TPB >> 8);
    out.push_back(TPB & 0xFF);
    for (auto& track : tracks) {
        // Deltas are unsigned, so ticks must ascend or e.tick - prev would wrap; a stable sort
        // keeps the push order of events on the same tick.
        std::stable_sort(track.begin(), track.end(),
                         [](const Event& a, const Event& b) { return a.tick < b.tick; });
        std::vector<std::uint8_t> body;
        std::uint64_t prev = 0;
        for (const Event& e : track) {
            put_vlq(body, e.tick - prev);
            body.insert(body.end(), e.bytes.begin(), e.bytes.end());
            prev = e.tick;
        }
        // End-of-track meta event at delta 0, which every track chunk needs.
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        // Chunk length as four big-endian bytes.
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(body.size() >> s));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// ch must be 0 to 15 since it is ORed into the status byte; the note-off uses status 0x80 with
// velocity 0.
void note(std::vector<Event>& t, std::uint64_t tick, std::uint64_t len, int ch, int pitch, int vel) {
    t.push_back({tick,
                 {static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(pitch),
                  static_cast<std::uint8_t>(vel)}});
    t.push_back({tick + len, {static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(pitch), 0}});
}

// ---- Chords as (root, quality) per beat --------------------------------------

struct Written {
    int root;
    int quality;  // ChordQuality, or NONE
};

// Pitch-class intervals from the root, indexed by the integer value of ChordQuality, in the same
// order as the suffix table of read_chart_chord ("", m, 7, maj7, m7, dim, aug, sus2, sus4, m7b5,
// 6).
const std::array<std::vector<int>, CHORD_QUALITY_COUNT> INTERVALS = {{
    {0, 4, 7},
    {0, 3, 7},
    {0, 4, 7, 10},
    {0, 4, 7, 11},
    {0, 3, 7, 10},
    {0, 3, 6},
    {0, 4, 8},
    {0, 2, 7},
    {0, 5, 7},
    {0, 3, 6, 10},
    {0, 4, 7, 9},
}};

// beats counts only beats with a known written quality; a beat whose detected root differs goes to
// root_wrong and stays out of the confusion table.
struct Tally {
    std::size_t beats = 0;
    std::size_t agree = 0;
    // confusion[written][detected]; the last column is "no chord".
    std::array<std::array<std::size_t, CHORD_QUALITY_COUNT + 1>, CHORD_QUALITY_COUNT> confusion{};
    std::array<std::size_t, CHORD_QUALITY_COUNT> root_wrong{};

    void add(const Written& w, const DetectedChord* d) {
        if (w.quality == NONE) return;
        ++beats;
        // The last column stands for "no chord": nothing sounding at mid-beat, or a result with a
        // negative root.
        const int q = d && d->root >= 0 ? d->quality : CHORD_QUALITY_COUNT;
        if (d && d->root >= 0 && d->root != w.root) {
            ++root_wrong[w.quality];
            return;
        }
        ++confusion[w.quality][q];
        // Agreement needs both root and quality to match; a right root with another quality is
        // only a confusion entry.
        if (d && d->root == w.root && d->quality == w.quality) ++agree;
    }
    void merge(const Tally& o) {
        beats += o.beats;
        agree += o.agree;
        for (int i = 0; i < CHORD_QUALITY_COUNT; ++i) {
            root_wrong[i] += o.root_wrong[i];
            for (int j = 0; j <= CHORD_QUALITY_COUNT; ++j) confusion[i][j] += o.confusion[i][j];
        }
    }
    // Zero, not a division by zero, when no beat had a known chord.
    double percent() const {
        return beats ? 100.0 * static_cast<double>(agree) / static_cast<double>(beats) : 0.0;
    }
};

void print_confusion(const Tally& t) {
    std::printf("    written \\ found:");
    for (int j = 0; j < CHORD_QUALITY_COUNT; ++j)
        std::printf(" %5s", CHORD_QUALITY_SUFFIX[j][0] ? CHORD_QUALITY_SUFFIX[j] : "maj");
    std::printf("  N.C. other-root\n");
    for (int i = 0; i < CHORD_QUALITY_COUNT; ++i) {
        std::size_t row = t.root_wrong[i];
        for (const std::size_t c : t.confusion[i]) row += c;
        // Qualities never written are left out of the table.
        if (row == 0) continue;
        std::printf("    %-17s", CHORD_QUALITY_SUFFIX[i][0] ? CHORD_QUALITY_SUFFIX[i] : "maj");
        for (int j = 0; j <= CHORD_QUALITY_COUNT; ++j) std::printf(" %5zu", t.confusion[i][j]);
        std::printf(" %5zu\n", t.root_wrong[i]);
    }
}

// Compares, beat by beat, the written chord with the detected chord sounding
// in the middle of the beat.
Tally compare(const std::vector<Written>& written, const BeatGrid& grid,
              const std::vector<DetectedChord>& found) {
    // found is walked once with k, since the midpoints only grow; this holds only while found is
    // in time order.
    Tally t;
    std::size_t k = 0;
    // Beat b needs its end boundary too, hence b + 1 inside the grid.
    for (std::size_t b = 0; b < written.size() && b + 1 < grid.seconds.size(); ++b) {
        // Example: beats at 0.0 s and 0.5 s give a midpoint of 0.25 s, which must lie in [start,
        // end) of the detected chord.
        const double mid = 0.5 * (grid.seconds[b] + grid.seconds[b + 1]);
        while (k < found.size() && found[k].end <= mid) ++k;
        const DetectedChord* d = k < found.size() && found[k].start <= mid ? &found[k] : nullptr;
        t.add(written[b], d);
    }
    return t;
}

// ---- 1. Built songs ------------------------------------------------------------

struct BuiltSong {
    std::vector<std::uint8_t> bytes;
    std::vector<Written> beats;
};

// Progressions from degrees of a major key, with the qualities a pop or jazz
// chart would give them; some bars take a rarer quality on the same root.
BuiltSong built_song(std::mt19937& rng, int bars, int voices_per_chord_track = 1) {
    // Draws large integers that are then reduced modulo small ranges.
    std::uniform_int_distribution<int> any(0, 1 << 30);
    const int key = any(rng) % 12;
    // Microseconds per quarter for a tempo of 70 to 159 BPM; at 100 BPM, 60,000,000 / 100 =
    // 600000.
    const int tempo = 500000 * 120 / (70 + any(rng) % 90);
    const int degrees[] = {0, 2, 4, 5, 7, 9, 11};
    // Triad quality per major-scale degree: major on I, IV, V, minor on ii, iii, vi, diminished on
    // vii.
    const int triad_q[] = {0, 1, 1, 0, 0, 1, 5};
    const int seventh_q[] = {3, 4, 4, 3, 2, 4, 9};
    const bool walking = any(rng) % 2;

    // Tempo meta event with a three-byte big-endian value, then a 4/4 time signature (denominator
    // as the power 2).
    std::vector<Event> conductor = {
        {0,
         {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(tempo >> 16), static_cast<std::uint8_t>(tempo >> 8),
          static_cast<std::uint8_t>(tempo)}},
        {0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}}};
    std::vector<Event> keys, bass, melody, drums;
    BuiltSong song;
    for (int bar = 0; bar < bars; ++bar) {
        // One chord a bar, or two of two beats each.
        const int parts = any(rng) % 3 == 0 ? 2 : 1;
        for (int p = 0; p < parts; ++p) {
            const int d = any(rng) % 7;
            int q = any(rng) % 2 ? triad_q[d] : seventh_q[d];
            // One bar part in ten becomes sus4, one sus2; sixth and aug replace the quality only
            // on degrees whose triad is major.
            const int rare = any(rng) % 10;
            if (rare == 0) q = static_cast<int>(ChordQuality::sus4);
            if (rare == 1) q = static_cast<int>(ChordQuality::sus2);
            if (rare == 2 && triad_q[d] == 0) q = static_cast<int>(ChordQuality::sixth);
            if (rare == 3 && triad_q[d] == 0) q = static_cast<int>(ChordQuality::aug);
            const int root = (key + degrees[d]) % 12;
            const int beats = 4 / parts;
            // Start tick: bar * 1920 plus 960 for the second half of a two-chord bar.
            const std::uint64_t t =
                static_cast<std::uint64_t>(bar) * 4 * TPB + static_cast<std::uint64_t>(p) * beats * TPB;
            const std::uint64_t len = static_cast<std::uint64_t>(beats) * TPB;

            // Block chord in a random inversion around middle C.
            std::vector<int> tones;
            // Chord tones folded into the octave from 48, so the lowest note is not always the
            // root.
            for (const int i : INTERVALS[q]) tones.push_back(48 + (root + i) % 12);
            const int inversion = any(rng) % static_cast<int>(tones.size());
            // Raises the first `inversion` tones an octave. Example: A minor gives {57, 48, 52};
            // inversion 1 makes it {69, 48, 52}.
            for (int i = 0; i < inversion; ++i) tones[i] += 12;
            // Extra voices exist only to make the speed songs larger: channels cycle through 0 to
            // 7 and octaves shift with v.
            for (int v = 0; v < voices_per_chord_track; ++v) {
                for (const int n : tones)
                    note(keys, t, len - 10, v % 8, n + 12 * (v % 3) - 12 * (v % 5 == 4), 70 + any(rng) % 20);
            }
            // Bass: the root held, or a walk through chord tones and a passing note.
            if (!walking) {
                note(bass, t, len - 10, 8, 36 + root, 95);
            } else {
                for (int b = 0; b < beats; ++b) {
                    // The walk plays the root on beat one, then chord tones by beat index.
                    int step = b == 0 ? 0 : INTERVALS[q][static_cast<std::size_t>(b) % INTERVALS[q].size()];
                    // Example: C major over four beats walks C, E, G, then tone 0 raised two
                    // semitones to D.
                    if (b == beats - 1 && beats > 1) step = (step + 2) % 12;  // approach note
                    note(bass, t + static_cast<std::uint64_t>(b) * TPB, TPB - 10, 8, 36 + (root + step) % 12,
                         95);
                }
            }
            // Melody in eighths: chord tones on the beats, scale steps between.
            for (int e = 0; e < 2 * beats; ++e) {
                int pitch;
                // Even eighths take a random chord tone, odd eighths a random scale degree of the
                // key, which may lie outside the chord.
                if (e % 2 == 0) {
                    pitch =
                        72 +
                        (root + INTERVALS[q][static_cast<std::size_t>(any(rng)) % INTERVALS[q].size()]) % 12;
                } else {
                    pitch = 72 + (key + degrees[any(rng) % 7]) % 12;
                }
                note(melody, t + static_cast<std::uint64_t>(e) * TPB / 2, TPB / 2 - 10, 3, pitch,
                     85 + any(rng) % 20);
            }
            // One Written entry per beat, so index b of song.beats matches beat b of the grid.
            for (int b = 0; b < beats; ++b) song.beats.push_back({root, q});
        }
        // Hi-hat on every eighth, kick on beats 1 and 3, snare on beats 2 and 4, all on channel 9.
        for (int e = 0; e < 8; ++e) {
            const std::uint64_t t =
                static_cast<std::uint64_t>(bar) * 4 * TPB + static_cast<std::uint64_t>(e) * TPB / 2;
            note(drums, t, 60, 9, 42, 90);
            if (e % 4 == 0) note(drums, t, 60, 9, 36, 110);
            if (e % 4 == 2) note(drums, t, 60, 9, 38, 105);
        }
    }
    // The conductor track comes first so tempo and meter apply from tick 0.
    song.bytes = smf_bytes({conductor, keys, bass, melody, drums});
    return song;
}

ParsedMidiFilePtr parse(const std::vector<std::uint8_t>& bytes) {
    return load_midi_bytes_robust(bytes.data(), bytes.size(), "bench").mid;
}

Tally run_built(int songs) {
    // Fixed seed, so every run builds the same 40 songs and the percentages compare across runs.
    std::mt19937 rng(15);
    Tally all;
    for (int i = 0; i < songs; ++i) {
        const BuiltSong s = built_song(rng, 32);
        const ParsedMidiFilePtr file = parse(s.bytes);
        // Beat times up to the last event, used to find each beat's midpoint.
        const BeatGrid grid = build_beat_grid(*file, last_tick(*file));
        all.merge(compare(s.beats, grid, analyse_chords(*file)));
    }
    return all;
}

// ---- 2. Charts arranged by mma --------------------------------------------------

struct Chart {
    const char* name;
    // Bars hold one or two chords here; per in run_mma splits four beat slots by their count.
    std::vector<std::vector<const char*>> bars;  // one to four chords a bar, one per beat slot
};

// Chord names of the charts, written the way mma reads them, and what they are.
Written read_chart_chord(const std::string& name) {
    // Values follow the order of INTERVALS.
    static const std::map<std::string, int> suffix = {{"", 0},     {"m", 1},    {"7", 2},   {"maj7", 3},
                                                      {"m7", 4},   {"dim", 5},  {"aug", 6}, {"sus2", 7},
                                                      {"sus4", 8}, {"m7b5", 9}, {"6", 10}};
    int letter = letter_pitch_class(name[0]);
    std::size_t i = 1;
    // One accidental is applied to the letter, then the rest must be a known suffix. Example:
    // "Bb7" lowers B by one and reads "7" as quality 2.
    if (i < name.size() && name[i] == '#') ++letter, ++i;
    if (i < name.size() && name[i] == 'b') --letter, ++i;
    const auto it = suffix.find(name.substr(i));
    // Folding into 0 to 11 handles a flat below C or a sharp above B.
    return {((letter % 12) + 12) % 12, it == suffix.end() ? NONE : it->second};
}

std::vector<Chart> charts() {
    return {
        {"pop",
         {{"C"},
          {"G"},
          {"Am"},
          {"F"},
          {"C"},
          {"G"},
          {"F"},
          {"C"},
          {"Am"},
          {"F"},
          {"C"},
          {"G"},
          {"Dm7"},
          {"G7"},
          {"C"},
          {"C"}}},
        {"ballad",
         {{"D"},
          {"Bm"},
          {"G"},
          {"A7"},
          {"D", "A"},
          {"Bm", "F#m"},
          {"G"},
          {"Asus4", "A"},
          {"Em7"},
          {"A7"},
          {"D"},
          {"Gmaj7"},
          {"Em7"},
          {"A7"},
          {"D"},
          {"D"}}},
        {"jazz",
         {{"Cmaj7"},
          {"Am7"},
          {"Dm7"},
          {"G7"},
          {"Em7"},
          {"A7"},
          {"Dm7"},
          {"G7"},
          {"Fmaj7"},
          {"Bm7b5", "E7"},
          {"Am7"},
          {"D7"},
          {"Dm7"},
          {"G7"},
          {"C6"},
          {"C6"}}},
        {"minor",
         {{"Am"},
          {"Dm"},
          {"E7"},
          {"Am"},
          {"F"},
          {"G"},
          {"C"},
          {"E7"},
          {"Am"},
          {"Dm"},
          {"Bm7b5"},
          {"E7"},
          {"Am"},
          {"F"},
          {"E7"},
          {"Am"}}},
        {"blues",
         {{"Bb7"},
          {"Eb7"},
          {"Bb7"},
          {"Bb7"},
          {"Eb7"},
          {"Eb7"},
          {"Bb7"},
          {"G7"},
          {"Cm7"},
          {"F7"},
          {"Bb7"},
          {"F7"}}},
        {"rock",
         {{"E"},
          {"E"},
          {"A"},
          {"A"},
          {"B"},
          {"A"},
          {"E"},
          {"B"},
          {"C#m"},
          {"A"},
          {"E"},
          {"B"},
          {"A"},
          {"Bsus4", "B"},
          {"E"},
          {"E"}}},
    };
}

// songs counts only charts that mma rendered and that loaded.
struct MmaResult {
    Tally tally;
    std::size_t songs = 0;
    double slowest_ms = 0.0;
};

MmaResult run_mma() {
    MmaResult r;
    char dir_template[] = "/tmp/tolvo-chords-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    // Without a directory the result is empty, and main reports mma as not available.
    if (dir == nullptr) return r;
    // 4/4 grooves of mma's standard library, of different styles.
    const char* grooves[] = {"8Beat",    "50sRock",   "Ballad",      "Swing",      "Folk", "BossaNova",
                             "SoftRock", "PopBallad", "Blues",       "JazzCombo",  "RB",   "GuitarBallad",
                             "FolkRock", "Rhumba",    "SlowCountry", "PianoBallad"};
    // Each chart is rendered in each groove, each into its own .mma and .mid pair.
    for (const Chart& chart : charts()) {
        for (const char* groove : grooves) {
            const std::string base = std::string(dir) + "/" + chart.name + "-" + groove;
            std::vector<Written> beats;
            {
                std::ofstream mma(base + ".mma");
                mma << "Tempo 100\nGroove " << groove << "\n";
                int bar_no = 1;
                for (const auto& bar : chart.bars) {
                    // A bar line is its number followed by four slots; "/" repeats the chord
                    // before it.
                    mma << bar_no++;
                    for (std::size_t slot = 0; slot < 4; ++slot) {
                        // Chords fill the bar in equal parts: one, two or four.
                        const std::size_t per = 4 / bar.size();
                        if (slot % per == 0) {
                            mma << ' ' << bar[slot / per];
                        } else {
                            mma << " /";
                        }
                        // One Written per beat, including beats shown as "/".
                        beats.push_back(read_chart_chord(bar[slot / per]));
                    }
                    mma << '\n';
                }
            }
            const std::string cmd = "mma -f '" + base + ".mid' '" + base + ".mma' >/dev/null 2>&1";
            // A failing render skips this pair; if mma is missing, every pair fails and songs
            // stays 0.
            if (std::system(cmd.c_str()) != 0) continue;
            const MidiLoadResult loaded = load_midi_file_robust(base + ".mid");
            if (!loaded.mid) continue;
            const ParsedMidiFile& file = *loaded.mid;
            // Only detection is timed, not the loading of the file.
            const auto t0 = std::chrono::steady_clock::now();
            const std::vector<DetectedChord> found = analyse_chords(file);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            r.slowest_ms = std::max(r.slowest_ms, ms);
            // The beat grid is built from the rendered file, so beats are aligned with its own
            // tempo and meter.
            const Tally t = compare(beats, build_beat_grid(file, last_tick(file)), found);
            std::printf("    %-8s %-10s %5.1f %%\n", chart.name, groove, t.percent());
            r.tally.merge(t);
            ++r.songs;
        }
    }
    // Removes the scripts and renders once all pairs are done.
    std::filesystem::remove_all(dir);
    return r;
}

// ---- 3. Speed --------------------------------------------------------------------

void time_detection(const char* what, const std::vector<std::uint8_t>& bytes, int runs) {
    // Parsed once; only detection is repeated.
    const ParsedMidiFilePtr file = parse(bytes);
    // An empty key lets detection find the key itself.
    const std::optional<MusicalKey> no_signature;
    std::vector<double> ms;
    std::size_t chords = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const ChordDetectionResult r = detect_chords(*file, no_signature);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        chords = r.spans.size();
    }
    // With an odd run count, ms[size / 2] is the true median.
    std::sort(ms.begin(), ms.end());
    std::printf("  %s: %.0f KB, %zu events, %zu chords: median %.2f ms, min %.2f ms, max %.2f ms (%d runs)\n",
                what, static_cast<double>(bytes.size()) / 1024.0, file->event_count(), chords,
                ms[ms.size() / 2], ms.front(), ms.back(), runs);
}

}  // namespace

int main(int argc, char** argv) {
    // --no-mma is recognised only as the first argument.
    const bool use_mma = !(argc > 1 && std::string(argv[1]) == "--no-mma");
    // Line buffering shows each line as it is printed, while the mma renders take their time.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::printf(
        "1. Built songs (block chords in random inversions, walking or root bass,\n"
        "   melody with passing notes, drums; 40 songs of 32 bars):\n");
    const Tally built = run_built(40);
    std::printf("  agreement: %.1f %% of %zu beats (goal 90 %%)\n", built.percent(), built.beats);
    print_confusion(built);

    if (use_mma) {
        std::printf("\n2. Charts arranged by mma in its grooves, detected as if the song named no chords:\n");
        const MmaResult m = run_mma();
        if (m.songs == 0) {
            std::printf("  mma not available: skipped\n");
        } else {
            std::printf("  agreement: %.1f %% of %zu beats in %zu songs (goal 75 %%)\n", m.tally.percent(),
                        m.tally.beats, m.songs);
            print_confusion(m.tally);
        }
    }

    std::printf("\n3. Speed of the whole detection (Release build):\n");
    // Songs of 120 bars (four minutes at 120 bpm), their chords played by
    // more and more voices until the file reaches the size.
    const auto song_of_size = [](std::size_t bytes) {
        const auto size_with = [](int voices) {
            // The same seed on every call, so sizes differ only by the number of voices.
            std::mt19937 rng(7);
            return built_song(rng, 120, voices).bytes;
        };
        const std::size_t one = size_with(1).size();
        // Growth of the file for one extra voice, used to estimate the voice count.
        const std::size_t per_voice = size_with(2).size() - one;
        // Starts from the linear estimate, then adds voices until the size is reached; std::min
        // keeps the subtraction from wrapping when one voice already exceeds the target.
        for (int voices = 1 + static_cast<int>((bytes - std::min(bytes, one)) / per_voice);; ++voices) {
            std::vector<std::uint8_t> song = size_with(voices);
            if (song.size() >= bytes) return song;
        }
    };
    // Odd run counts, so the median is a single measured run.
    time_detection("150 KB song", song_of_size(150 * 1024), 51);
    time_detection("10 MB song", song_of_size(10 * 1024 * 1024), 11);
    return 0;
}

/*
 * Checks how song lengths in seconds are computed from Standard MIDI Files, and how they are shown
 * as text. The test builds each file in memory with SmfBuilder, using the local helpers tempo and
 * note_at for the events, and states the seconds it expects. One parameterised suite runs every
 * well-formed case through both path-based methods. Further tests feed damaged files to
 * get_midi_length_bytes, midi_length_scan and load_midi_bytes_robust, check the exact error texts
 * and check that huge deltas saturate. The last test checks format_length's rounding and its empty
 * results.
 */
#include "midi/song_length.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "midi/midi_load_error.h"
#include "midi/midi_loader.h"
#include "tests/midi/loader_test_support.h"

namespace tolvo {
namespace {

using test::Bytes;
using test::cat;
using test::EOT;
using test::SmfBuilder;
using test::vlq;

// Builds a Set Tempo meta event: the delta as a VLQ, then FF 51 03 and the microseconds per
// quarter note as three big-endian bytes. The casts keep only the low 24 bits, so 600000
// (0x0927C0) is written as 09 27 C0.
Bytes tempo(std::uint32_t delta, std::uint32_t us) {
    return cat({vlq(delta),
                {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                 static_cast<std::uint8_t>(us)}});
}
// Writes the full 0x90 status every time, so no case relies on running status unless it spells out
// its own bytes.
Bytes note_at(std::uint32_t delta) { return cat({vlq(delta), {0x90, 60, 100}}); }

// name is shown only through PrintTo; seconds is the length both methods must report.
struct LengthCase {
    const char* name;
    Bytes file;
    double seconds;
};

// gtest prints a failing parameter with this function, so it shows the case's name and not its
// byte vector.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

// Each parameter runs the same check; the cases are listed in INSTANTIATE_TEST_SUITE_P below.
class SongLength : public ::testing::TestWithParam<LengthCase> {};

// Both methods follow one rule, so each case checks both.
TEST_P(SongLength, StrictPathAndScannerAgree) {
    const LengthCase& c = GetParam();
    const test::TempSong song(c.file);
    // The tolerance of 1e-9 s lets tick-to-second arithmetic differ in its last bits but catches
    // any error in ticks or tempo.
    EXPECT_NEAR(get_midi_length(song.path()), c.seconds, 1e-9);
    EXPECT_NEAR(get_midi_length_smf_fallback(song.path()), c.seconds, 1e-9);
}

// At the default 500000 us per beat, 1920 ticks at 480 per beat are 4 beats, which is 2.0 s; at
// 600000 us they are 2.4 s. In the split case, 960 ticks at 0.5 s per beat give 1.0 s and 960 more
// at 0.25 s per beat give 0.5 s, 1.5 s in all. In the clash case, the first 480 ticks take 0.5 s
// and the next 480 take 0.25 s, because track 2's tempo comes later in merge order. The test names
// use the index because the case names contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SongLength,
    ::testing::Values(
        LengthCase{"default tempo", SmfBuilder(1, 480).track(cat({note_at(0), note_at(1920), EOT})).bytes(),
                   2.0},
        LengthCase{"tempo at tick 0 replaces the default",
                   SmfBuilder(1, 480).track(cat({tempo(0, 600000), note_at(1920), EOT})).bytes(), 2.4},
        LengthCase{
            "tempo in one track, end in another",
            SmfBuilder(1, 480).track(cat({tempo(960, 250000), EOT})).track(cat({note_at(1920), EOT})).bytes(),
            1.5},
        LengthCase{"last of two tempos at one tick wins",
                   SmfBuilder(1, 480)
                       .track(cat({tempo(480, 1000000), EOT}))
                       .track(cat({tempo(480, 250000), note_at(480), EOT}))
                       .bytes(),
                   0.75},
        LengthCase{"end of track counts",
                   SmfBuilder(0, 96).track({0x00, 0x90, 60, 100, 0x60, 0xFF, 0x2F, 0x00}).bytes(), 0.5},
        LengthCase{"division 0 read as 480", SmfBuilder(0, 0).track(cat({note_at(960), EOT})).bytes(), 1.0},
        LengthCase{"smpte division read as 480",
                   SmfBuilder(0, 0xE728).track(cat({note_at(960), EOT})).bytes(), 1.0},
        LengthCase{"empty song", SmfBuilder(1, 480).bytes(), 0.0}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return "case" + std::to_string(info.index); });

// Each file here breaks a rule that the strict reader enforces, and the expected length shows how
// the scan reads past the damage. Two notes at 960 ticks each make 1920 ticks, which is 2.0 s,
// even though the track length overruns the file. The F4 byte and the stray 0x3C are skipped. 83
// 60 is a delta of 480 that runs on the 0x90 status, so that track is 960 ticks long. In format 2,
// 1.0 s is the longer track's 960 ticks, not the 1440 ticks of both tracks played one after the
// other.
TEST(SongLengthFallback, FilesTheStrictReaderRefusesAreScanned) {
    struct Case {
        const char* name;
        Bytes file;
        double seconds;
    };
    const std::vector<Case> cases = {
        // Cut at the end of the file; the last event is complete.
        {"track length past the end",
         SmfBuilder(1, 480).track(cat({note_at(960), note_at(960)}), 9999).bytes(), 2.0},
        {"undefined status byte",
         SmfBuilder(1, 480).track(cat({note_at(480), {0x00, 0xF4}, note_at(480), EOT})).bytes(), 1.0},
        {"stray byte and running status",
         SmfBuilder(1, 480).track(cat({{0x00, 0x3C}, note_at(480), {0x83, 0x60, 61, 0}, EOT})).bytes(), 1.0},
        {"format 2 has no single timeline",
         SmfBuilder(2, 480).track(cat({note_at(960), EOT})).track(cat({note_at(480), EOT})).bytes(), 1.0},
        {"foreign chunk and junk",
         SmfBuilder(1, 480).raw({'J', 'U', 'N', 'K', 0, 0, 0, 1, 7}).track(cat({note_at(480), EOT})).bytes(),
         0.5},
        {"tempo of length 2 ignored",
         SmfBuilder(1, 480).track(cat({{0x00, 0xFF, 0x51, 0x02, 0x01, 0x02}, note_at(960), EOT})).bytes(),
         1.0},
    };
    // SCOPED_TRACE adds the case name to any failure inside the loop, because one TEST holds all
    // the cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(get_midi_length_bytes(c.file.data(), c.file.size()), c.seconds, 1e-9);
    }
}

// Files the strict reader refuses reach the fallback tier and the scanner;
// both must find the song's real 4.0 s (8 beats at 120 bpm), not read data
// bytes of system messages as deltas or skip the tracks behind a damaged
// header.
TEST(SongLengthFallback, LoaderAndScannerAgreeOnDamagedFiles) {
    // The closing bytes 9E 00 are a VLQ delta of 30 × 128 = 3840 ticks, which is 8 beats or 4.0 s
    // at 480 ticks per beat. Every inserted sequence starts with delta 0, so the expected length
    // stays 4.0 s only if the scan does not read the messages' data bytes as deltas.
    const auto song_with = [](const Bytes& inside) {
        return SmfBuilder(1, 480).track(cat({note_at(0), inside, {0x9E, 0x00, 0x80, 60, 0}, EOT})).bytes();
    };
    // This is the same 4.0 s song in format 0, with the header chunk's length field changed below.
    Bytes huge_header = SmfBuilder(0, 480).track(cat({note_at(0), {0x9E, 0x00, 0x80, 60, 0}, EOT})).bytes();
    // Bytes 4 to 7 hold the MThd length; setting it to FF FF FF F0 makes it point far past the end
    // of the file.
    huge_header[4] = huge_header[5] = huge_header[6] = 0xFF;
    huge_header[7] = 0xF0;
    struct Case {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"MTC quarter frame", song_with({0x00, 0xF1, 0x71})},
        {"song position", song_with({0x00, 0xF2, 0x7F, 0x7F})},
        {"song select", song_with({0x00, 0xF3, 0x05})},
        {"tune request", song_with({0x00, 0xF6})},
        {"undefined F4", song_with({0x00, 0xF4})},
        {"clock between delta and status", song_with({0x00, 0xF8, 0x90, 62, 100})},
        {"active sensing between delta and status", song_with({0x00, 0xFE, 0xFE, 0x90, 62, 100})},
        {"header length past the end", huge_header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(midi_length_scan(c.file.data(), c.file.size()), 4.0, 1e-9);
        // The file is well-formed apart from the inserted bytes, so the robust loader must report
        // that it left the strict path.
        const MidiLoadResult r = load_midi_bytes_robust(c.file.data(), c.file.size(), "x", false, {});
        EXPECT_TRUE(r.used_fallback);
        EXPECT_NEAR(r.mid->total_duration(), 4.0, 1e-9);
        int notes = 0;
        for (const MidiTrack& t : r.mid->tracks)
            for (const MidiEvent& e : t) notes += e.msg.type == MsgType::note_on || e.msg.type == MsgType::note_off;
        EXPECT_GE(notes, 2);
    }
    // Nothing to read behind the damaged header: an error, not an empty song.
    const Bytes header_only = {'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 1, 1, 0xE0, 0, 0};
    // The file holds only the damaged header, so both the robust loader and the scanner must throw
    // rather than return a length of zero.
    EXPECT_EQ(test::load_error_of([&] { load_midi_bytes_robust(header_only.data(), header_only.size(), "x", false, {}); }),
              "Bad MThd length");
    EXPECT_THROW(midi_length_scan(header_only.data(), header_only.size()), MidiLoadError);
}

// The expected texts are compared as prefixes, so a message may carry more detail after them. The
// cases are: no data at all; a RIFF header in place of MThd; a header that claims 6 bytes but
// holds only 2; a declared header length of only 2; a VLQ cut off by the end of the file; and a
// tempo event that has one of its three bytes.
TEST(SongLengthFallback, ScannerErrors) {
    struct Case {
        Bytes file;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{}, "Not an SMF (no MThd)"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "Not an SMF (no MThd)"},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "MThd header cut short"},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 0, 0, 1, 0, 96}, "MThd header too short"},
        {SmfBuilder(1, 480).track({0x00, 0x90, 60, 100, 0x81}, 50).bytes(), "VLQ past end"},
        {SmfBuilder(1, 480).track({0x00, 0xFF, 0x51, 0x03, 0x07}, 50).bytes(), "Set tempo event cut short"},
    };
    for (const Case& c : cases) {
        // load_error_of runs the lambda and yields the text of the error it throws, for matching
        // against the expected prefix.
        EXPECT_THAT(test::load_error_of([&] { midi_length_scan(c.file.data(), c.file.size()); }),
                    ::testing::StartsWith(c.error));
        // Neither method reads these, so get_midi_length passes the error on.
        EXPECT_THROW(get_midi_length_bytes(c.file.data(), c.file.size()), MidiLoadError);
    }
    // A path that does not exist throws MidiLoadError instead of returning 0.
    EXPECT_THROW(get_midi_length(::testing::TempDir() + "no_such_song.mid"), MidiLoadError);
}

// The 40 bytes of FF and the closing 7F form a single delta that keeps going long after 64 bits
// would overflow. The length must stay huge, above 1e12 s, rather than wrap round to a small
// value.
TEST(SongLengthFallback, EndlessDeltasSaturateInsteadOfWrapping) {
    // A delta of 40 continuation bytes would wrap a 64-bit tick to a short song.
    Bytes track(40, 0xFF);
    track.push_back(0x7F);
    // A note-on follows the delta so that there is an event at the huge tick.
    track.insert(track.end(), {0x90, 60, 100});
    const Bytes file = SmfBuilder(1, 480).track(track).bytes();
    EXPECT_GT(midi_length_scan(file.data(), file.size()), 1e12);
}

// Lengths that are missing, zero, negative, NaN or infinite all give an empty string. Whole
// seconds are rounded half to even: 0.5 gives 0, 1.5 gives 2, 58.5 gives 58 and 59.5 gives 60,
// which is "01:00". Minutes are not wrapped into hours: 3725 s is "62:05", and 5999.6 s rounds to
// 6000 s, which is "100:00".
TEST(FormatLength, RoundsHalvesToEvenAndNeverWrapsMinutes) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<std::optional<double>, std::string>> cases = {
        {std::nullopt, ""}, {0.0, ""},       {-3.0, ""},      {std::nan(""), ""}, {inf, ""},
        {-inf, ""},         {0.4, "00:00"},  {0.5, "00:00"},  {1.5, "00:02"},     {59.4, "00:59"},
        {59.5, "01:00"},    {58.5, "00:58"}, {60.0, "01:00"}, {3725.0, "62:05"},  {5999.6, "100:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(format_length(seconds), text) << (seconds ? *seconds : -1.0);
}

}  // namespace
}  // namespace tolvo

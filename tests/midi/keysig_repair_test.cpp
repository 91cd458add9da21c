/*
 * Checks the repair of key signature meta events (FF 59) whose length is not 2, and the load path
 * that uses it. sanitize_key_signature_meta_events takes one track body with no chunk header and
 * returns rewritten bytes and a count of dropped events. The parameterised cases compare both
 * results for each input. The other tests build whole files with SmfBuilder and feed them to
 * try_reader_with_sanitize_bytes, try_reader_with_sanitize or load_midi_file_robust. They check
 * the sanitize and fallback flags, the removed count, absolute ticks, note counts and the error
 * texts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/midi_loader.h"
#include "tests/midi/loader_test_support.h"

namespace tolvo {
namespace {

using test::Bytes;
using test::cat;
using test::EOT;
using test::SmfBuilder;

// in is a raw track body, out is the expected rewrite, and removed is how many key signatures
// should be dropped.
struct SanitizeCase {
    const char* name;
    Bytes in;
    Bytes out;
    int removed;
};

// Lets gtest print a failing case by its name instead of its byte vectors.
void PrintTo(const SanitizeCase& c, std::ostream* os) { *os << c.name; }

class SanitizeKeySignatures : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeKeySignatures, RewritesTheTrack) {
    const SanitizeCase& c = GetParam();
    const SanitizedTrack r = sanitize_key_signature_meta_events(c.in);
    EXPECT_EQ(r.bytes, c.out);
    EXPECT_EQ(r.removed, c.removed);
}

// The test names are just case0, case1 and so on, and PrintTo supplies the readable name. In the
// first case, deltas 10 and 20 belong to two dropped key signatures of lengths 1 and 3, and the
// next delta is 5. That gives 10 + 20 + 5 = 35 = 0x23 on the note. In the stray-byte case, 5 + 7
// gives 0x0C. Long VLQs are rewritten short: 0x80 0x80 0x05 becomes 5, and 0x80 0x01 becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeKeySignatures,
    ::testing::Values(
        SanitizeCase{"dropped deltas move onto the next event",
                     {0x0A, 0xFF, 0x59, 0x01, 0x00, 0x14, 0xFF, 0x59, 0x03, 0, 0, 0, 0x05, 0x90, 60, 100},
                     {0x23, 0x90, 60, 100},
                     2},
        SanitizeCase{"two-byte key signature kept",
                     {0x00, 0xFF, 0x59, 0x02, 0x01, 0x00},
                     {0x00, 0xFF, 0x59, 0x02, 0x01, 0x00},
                     0},
        SanitizeCase{
            "key signature of length 0", {0x00, 0xFF, 0x59, 0x00, 0x00, 0xC0, 0x05}, {0x00, 0xC0, 0x05}, 1},
        SanitizeCase{"stray data byte skipped, its delta carried",
                     {0x05, 0x3C, 0x07, 0x90, 60, 100},
                     {0x0C, 0x90, 60, 100},
                     0},
        SanitizeCase{"running status written out",
                     {0x00, 0x90, 60, 100, 0x10, 62, 100, 0x00, 0xC1, 0x05, 0x00, 0x06},
                     {0x00, 0x90, 60, 100, 0x10, 0x90, 62, 100, 0x00, 0xC1, 0x05, 0x00, 0xC1, 0x06},
                     0},
        SanitizeCase{"meta keeps running status",
                     {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x00, 0x00, 62, 0},
                     {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x90, 62, 0},
                     0},
        SanitizeCase{"long VLQs rewritten short",
                     {0x80, 0x80, 0x05, 0xFF, 0x01, 0x80, 0x01, 'a'},
                     {0x05, 0xFF, 0x01, 0x01, 'a'},
                     0},
        SanitizeCase{
            "sysex copied", {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7}, {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7}, 0},
        SanitizeCase{"event cut by the end is not written",
                     {0x00, 0x90, 60, 100, 0x00, 0x90, 60},
                     {0x00, 0x90, 60, 100},
                     0},
        SanitizeCase{"meta cut by the end keeps its declared length",
                     {0x00, 0xFF, 0x01, 0x05, 'a', 'b'},
                     {0x00, 0xFF, 0x01, 0x05, 'a', 'b'},
                     0},
        SanitizeCase{"removed key signature longer than the data", {0x00, 0xFF, 0x59, 0x09, 0x00}, {}, 1},
        SanitizeCase{"data ending after a delta", {0x00, 0xC0, 0x01, 0x05}, {0x00, 0xC0, 0x01}, 0},
        SanitizeCase{"system common takes two bytes",
                     {0x00, 0xF2, 0x01, 0x02, 0x00, 0xC0, 0x01},
                     {0x00, 0xF2, 0x01, 0x02, 0x00, 0xC0, 0x01},
                     0}),
    [](const ::testing::TestParamInfo<SanitizeCase>& info) { return "case" + std::to_string(info.index); });

// A key signature with no length byte, and a delta whose continuation bit promises a byte that
// never comes, both throw rather than give a partial track.
TEST(SanitizeKeySignatures, TruncatedLengthFailsTier2) {
    EXPECT_THROW(sanitize_key_signature_meta_events(Bytes{0x00, 0xFF, 0x59}), MidiLoadError);  // no length
    EXPECT_THROW(sanitize_key_signature_meta_events(Bytes{0x81}), MidiLoadError);              // cut delta
}

// Runs the byte-level reader with sanitizing on an in-memory file.
MidiLoadResult tier2(const Bytes& b) { return try_reader_with_sanitize_bytes(b.data(), b.size(), false, {}); }

TEST(TryReaderWithSanitize, RemovesBadKeySignaturesAndKeepsAbsoluteTicks) {
    // The deltas are 0x30, 0x10 and 0x20, so the defect sits at tick 48 and the notes sit at 64
    // and 96. Dropping the defect must add its 48 ticks onto the next event.
    const Bytes track = cat({{0x00, 0x90, 60, 100},
                             {0x30, 0xFF, 0x59, 0x01, 0x00},  // the defect, at tick 48
                             {0x10, 64, 100},                 // running status across it, tick 64
                             {0x20, 0x80, 60, 0},             // tick 96
                             EOT});
    // The file is format 1 with 96 ticks per quarter note, and its first track holds only End of
    // Track.
    const Bytes file = SmfBuilder(1, 96).track(EOT).track(track).bytes();
    const MidiLoadResult r = tier2(file);
    EXPECT_TRUE(r.used_sanitize);
    EXPECT_FALSE(r.used_fallback);
    EXPECT_EQ(r.sanitize_removed_keysig_events, 1);
    ASSERT_EQ(r.mid->tracks.size(), 2u);
    // The removed key signature leaves four events: the note-on, the running-status note-on and
    // the note-off, each on its tick, then End of Track.
    EXPECT_EQ(test::absolute_ticks(r.mid->tracks[1]), (std::vector<std::uint64_t>{0, 64, 96, 96}));
    // The running-status event after the removed meta is still read as a note with key 64.
    EXPECT_EQ(r.mid->tracks[1][1].msg.note(), 64);
}

// Each file must fail in its own way. The first has no defect to remove. The next three have a bad
// or short header. The fifth still holds status 0xF4 once the key signature is gone. The sixth
// ends inside a text meta's length.
TEST(TryReaderWithSanitize, FailsWhenThereIsNothingToRemoveOrTheReaderStillRefuses) {
    const Bytes bad_key = {0x00, 0xFF, 0x59, 0x01, 0x00};
    struct Case {
        const char* name;
        Bytes file;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"sound file", SmfBuilder(0, 96).track(EOT).bytes(), "no malformed key signature"},
        {"too short", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0}, "missing MThd"},
        {"not a midi file", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "missing MThd"},
        {"header past end", {'M', 'T', 'h', 'd', 0, 0, 0, 9, 0, 0, 0, 1, 0, 96}, "runs past the end"},
        {"other fault remains", SmfBuilder(0, 96).track(cat({bad_key, {0x00, 0xF4}, EOT})).bytes(),
         "undefined status"},
        {"defect cut mid-length", SmfBuilder(0, 96).track(cat({bad_key, {0x00, 0xFF, 0x01}})).bytes(),
         "Unexpected EOF while reading VLQ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a substring of each error text is matched.
        EXPECT_THAT(test::load_error_of([&] { tier2(c.file); }), ::testing::HasSubstr(c.error));
    }
}

// Tier 2 used to stop at the first chunk that was not MTrk and report the
// tracks before it as the whole song; every note of the file must survive.
TEST(TryReaderWithSanitize, KeepsTheTracksAfterAForeignChunkOrAShortTrack) {
    // The key signature defect comes before a note held 0x60 ticks, so the track must survive its
    // removal with its note.
    const Bytes bad_then_note = cat({{0x00, 0xFF, 0x59, 0x01, 0x00}, {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}, EOT});
    const Bytes note = cat({{0x00, 0x90, 64, 100, 0x60, 0x80, 64, 0}, EOT});
    struct Case {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"foreign chunk between tracks",
         SmfBuilder(1, 96).track(bad_then_note).raw({'X', 'Y', 'Z', 'W', 0, 0, 0, 1, 0}).track(note).bytes()},
        // Three bytes short: the cut falls inside End of Track, after its delta.
        {"first track declared 3 bytes short",
         SmfBuilder(1, 96).track(bad_then_note, static_cast<long>(bad_then_note.size()) - 3).track(note).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are written to a file at song.path(), so this goes through the load from a
        // path.
        const test::TempSong song(c.file);
        const MidiLoadResult r = load_midi_file_robust(song.path(), false, {});
        ASSERT_EQ(r.mid->tracks.size(), 2u);
        int notes = 0;
        for (const MidiTrack& t : r.mid->tracks)
            for (const MidiEvent& e : t) notes += e.msg.type == MsgType::note_on;
        EXPECT_EQ(notes, 2);
        EXPECT_FALSE(r.used_fallback);  // the strict reader still names the text events
        EXPECT_EQ(r.sanitize_removed_keysig_events, 1);
    }
}

TEST(TryReaderWithSanitize, TrackRunningPastTheEndIsCutAndStillParsed) {
    const Bytes data = cat({{0x00, 0xFF, 0x59, 0x03, 0, 0, 0}, {0x00, 0x90, 60, 100}, EOT});
    // The declared length 0xFFFFFFFF runs far past the data, so the track is read only up to the
    // end of the file.
    const Bytes file = SmfBuilder(0, 96).track(data, 0xFFFFFFFFL).bytes();
    const MidiLoadResult r = tier2(file);
    ASSERT_EQ(r.mid->tracks.size(), 1u);
    // The three-byte key signature is removed, leaving the note-on and End of Track.
    EXPECT_EQ(r.mid->tracks[0].size(), 2u);
}

TEST(TryReaderWithSanitize, ReadsFromAPath) {
    const test::TempSong song(SmfBuilder(0, 96).track(cat({{0x00, 0xFF, 0x59, 0x01, 0x00}, EOT})).bytes());
    EXPECT_EQ(try_reader_with_sanitize(song.path()).sanitize_removed_keysig_events, 1);
    // A path with nothing at it throws MidiLoadError.
    EXPECT_THROW(try_reader_with_sanitize(song.path() + ".missing"), MidiLoadError);
}

}  // namespace
}  // namespace tolvo

/*
 * Tests the three-tier MIDI loader: the strict reader first, then a retry after removing
 * key-signature events, then the v3 fallback parser. Each parameterised case writes its bytes to a
 * TempSong, loads it through load_midi_file_robust with a capturing sink, and checks which tier
 * answered, how many key signatures were removed, and the log lines' prefixes in order. The
 * remaining tests cover the error when every tier fails, a missing path, where debug tracing goes,
 * and whether tiers 2 and 3 build the same song from one file.
 */
#include "midi/midi_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/midi/loader_test_support.h"

namespace tolvo {
namespace {

using test::Bytes;
using test::cat;
using test::EOT;
using test::SmfBuilder;

// Which tier is expected to succeed; strict means no log lines and neither flag set.
enum class Tier { strict, sanitized, fallback };

struct RobustCase {
    const char* name;
    Bytes file;
    Tier tier;
    // Expected sanitize_removed_keysig_events; the fallback cases expect 0 even when a short key
    // signature was present.
    int removed;
    std::vector<std::string> log_prefixes;  // one per expected line, in order
};

// Log prefixes in the order the tiers write them; tier 2 writes either TIER2_OK or TIER2_FAIL,
// never both.
const std::string TIER1 = "[MIDI] smf_reader could not read ";
const std::string TIER2_OK = "[MIDI] smf_reader succeeded after sanitize: removed ";
const std::string TIER2_FAIL = "[MIDI] sanitize-retry failed too: ";
const std::string TIER3 = "[MIDI][FALLBACK] clean parser v3 ACTIVE -> ";

// gtest uses this to print a parameter on failure, so a failing case shows its name and not raw
// bytes.
void PrintTo(const RobustCase& c, std::ostream* os) { *os << c.name; }

class RobustLoader : public ::testing::TestWithParam<RobustCase> {};

TEST_P(RobustLoader, PicksTheFirstTierThatReadsTheFile) {
    const RobustCase& c = GetParam();
    const test::TempSong song(c.file);
    test::LogCapture log;
    // The false turns debug tracing off, so the sink only receives tier messages and the line
    // counts below hold.
    const MidiLoadResult r = load_midi_file_robust(song.path(), false, log.sink());
    ASSERT_TRUE(r.mid);
    EXPECT_EQ(r.used_sanitize, c.tier == Tier::sanitized);
    EXPECT_EQ(r.used_fallback, c.tier == Tier::fallback);
    EXPECT_EQ(r.sanitize_removed_keysig_events, c.removed);
    ASSERT_EQ(log.lines.size(), c.log_prefixes.size());
    for (std::size_t i = 0; i < log.lines.size(); ++i)
        EXPECT_EQ(log.lines[i].rfind(c.log_prefixes[i], 0), 0u) << log.lines[i];
    if (c.tier != Tier::strict) {
        // Each non-strict path begins with a TIER1 line that names the file it could not read.
        EXPECT_NE(log.lines[0].find(song.path()), std::string::npos);
    }
    if (c.tier == Tier::fallback) {
        const std::string tail = " -> using fallback v3";
        ASSERT_GE(log.lines[1].size(), tail.size());
        EXPECT_EQ(log.lines[1].substr(log.lines[1].size() - tail.size()), tail);
        EXPECT_EQ(log.lines[2], TIER3 + song.path());
    }
}

// A key signature that carries one data byte where the strict reader requires two; this is what
// the sanitize retry removes.
const Bytes BAD_KEY = {0x00, 0xFF, 0x59, 0x01, 0x00};
const Bytes NOTE = {0x00, 0x90, 60, 100};

INSTANTIATE_TEST_SUITE_P(
    Cases, RobustLoader,
    ::testing::Values(
        RobustCase{"sound file", SmfBuilder(1, 480).track(cat({NOTE, EOT})).bytes(), Tier::strict, 0, {}},
        RobustCase{"unknown key decodes as no key",
                   SmfBuilder(1, 480).track(cat({{0x00, 0xFF, 0x59, 0x02, 0x09, 0x00}, EOT})).bytes(),
                   Tier::strict,
                   0,
                   {}},
        RobustCase{"one short key signature",
                   SmfBuilder(1, 480).track(cat({BAD_KEY, NOTE, EOT})).bytes(),
                   Tier::sanitized,
                   1,
                   {TIER1, TIER2_OK + "1 "}},
        RobustCase{"key signatures in two tracks",
                   SmfBuilder(1, 480).track(cat({BAD_KEY, EOT})).track(cat({BAD_KEY, BAD_KEY, EOT})).bytes(),
                   Tier::sanitized,
                   3,
                   {TIER1, TIER2_OK + "3 "}},
        RobustCase{"track length too long",
                   SmfBuilder(1, 480).track(cat({NOTE, EOT}), 400).bytes(),
                   Tier::fallback,
                   0,
                   {TIER1, TIER2_FAIL, TIER3}},
        RobustCase{"short key signature and a stray real-time byte",
                   SmfBuilder(1, 480).track(cat({BAD_KEY, {0x00, 0xF8, 0x90, 60, 100}, EOT})).bytes(),
                   Tier::fallback,
                   0,
                   {TIER1, TIER2_FAIL, TIER3}}),
    [](const ::testing::TestParamInfo<RobustCase>& info) { return "case" + std::to_string(info.index); });

// When all three tiers fail, the exception that escapes carries the fallback parser's text, yet
// all three log lines are still written.
TEST(RobustLoaderErrors, AllTiersFailingGivesTheFallbackError) {
    struct Case {
        const char* name;
        Bytes file;
        std::string error;
    };
    // The last case declares 50 bytes but ends on 0x83, a delta byte with its continuation bit
    // set, so the fallback runs out of data inside the VLQ.
    const std::vector<Case> cases = {
        {"empty file", {}, "Not a Standard MIDI File (missing MThd)"},
        {"text file",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'},
         "Not a Standard MIDI File (missing MThd)"},
        {"header length 0", {'M', 'T', 'h', 'd', 0, 0, 0, 0, 0, 0, 0, 1, 0, 96}, "Bad MThd length"},
        {"cut in the middle of a track", SmfBuilder(0, 96).track({0x00, 0x90, 60, 100, 0x83}, 50).bytes(),
         "Unexpected EOF while reading VLQ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempSong song(c.file);
        test::LogCapture log;
        EXPECT_EQ(test::load_error_of([&] { load_midi_file_robust(song.path(), false, log.sink()); }), c.error);
        ASSERT_EQ(log.lines.size(), 3u);
        EXPECT_EQ(log.lines[2], TIER3 + song.path());
    }
}

// The non-robust entry point also walks the tiers: the open failure produces the same three lines,
// and the error includes the path.
TEST(RobustLoaderErrors, MissingFileFailsAfterTheSameThreeLines) {
    test::LogCapture log;
    const std::string path = ::testing::TempDir() + "no_such_song.mid";
    try {
        load_midi_file(path, false, log.sink());
        FAIL();
    } catch (const MidiLoadError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot open " + path), std::string::npos) << e.what();
    }
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].rfind(TIER1, 0), 0u);
    EXPECT_EQ(log.lines[2], TIER3 + path);
}

// With debug set, the strict reader's trace lines go to the same sink; without it, a file that is
// read cleanly logs nothing.
TEST(RobustLoaderTrace, DebugTracesTheStrictReaderOnTheSink) {
    const test::TempSong song(SmfBuilder(0, 96).track(cat({NOTE, EOT})).bytes());
    test::LogCapture quiet, traced;
    load_midi_file_robust(song.path(), false, quiet.sink());
    load_midi_file_robust(song.path(), true, traced.sink());
    EXPECT_TRUE(quiet.lines.empty());
    ASSERT_FALSE(traced.lines.empty());
    EXPECT_EQ(traced.lines[0].rfind("[MIDI][TRACE] ", 0), 0u);
}

TEST(RobustLoaderTiers, EveryTierGivesTheSameSongForASoundFile) {
    // Delta 0x60 is 96 ticks between note on and note off; at 96 ticks per beat and a tempo of
    // 500000 µs per beat, that gives the 0.5 s checked below.
    const Bytes track = cat({{0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'},
                             {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                             {0x00, 0xC0, 0x05, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0},
                             {0x00, 0xFF, 0x59, 0x01, 0x00},  // only tier 2 needs it gone
                             EOT});
    const Bytes file = SmfBuilder(1, 96).track(track).bytes();
    // Tier 2 is called directly because the strict reader alone would reject the one-byte key
    // signature.
    const auto t2 = try_reader_with_sanitize_bytes(file.data(), file.size(), false, {}).mid;
    const auto t3 = load_smf_fallback_v3_bytes(file.data(), file.size(), "x", {});
    ASSERT_EQ(t2->tracks.size(), 1u);
    ASSERT_EQ(t3->tracks.size(), 1u);
    EXPECT_DOUBLE_EQ(t2->total_duration(), 0.5);
    EXPECT_DOUBLE_EQ(t3->total_duration(), 0.5);
    const auto ticks2 = test::absolute_ticks(t2->tracks[0]);
    EXPECT_EQ(ticks2.back(), 96u);
    // Tier 3 keeps the broken key signature as a raw event; the rest matches.
    ASSERT_EQ(t3->tracks[0].size(), t2->tracks[0].size() + 1);
    EXPECT_EQ(t3->payload(t3->tracks[0][0].msg), "Song");
}

}  // namespace
}  // namespace tolvo

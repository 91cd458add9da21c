/*
 * Pins the General MIDI tables and lookups. Each of the 128 programs falls in exactly one family
 * range, and none maps to the drums or melody family. Programs outside 0..127 give -1 and the
 * fixed unknown name. The program and drum kit name tables are complete and free of duplicates.
 */
#include "core/families.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace tolvo {
namespace {

TEST(Families, ProgramRangesMapToTheirFamily) {
    struct Range {
        int first, last, family;
    };
    // Programs counted from 0; synth leads/pads and ethnic/percussive count as keys.
    const Range ranges[] = {{0, 23, 3},  {24, 31, 2},  {32, 39, 1},   {40, 55, 4},  {56, 79, 5},
                            {80, 95, 3}, {96, 103, 6}, {104, 119, 3}, {120, 127, 6}};
    // The ranges are meant to be contiguous over 0..127. Counting every visited program and
    // expecting 128 catches a gap (fewer) or an overlap (more) in the ranges list itself.
    int covered = 0;
    for (const Range& r : ranges)
        for (int p = r.first; p <= r.last; ++p, ++covered) {
            EXPECT_EQ(FAMILY_TABLE[p], r.family) << "program " << p;
            EXPECT_EQ(map_program_to_family(p), r.family) << "program " << p;
        }
    EXPECT_EQ(covered, 128);
}

TEST(Families, NoProgramMapsToDrumsOrMelody) {
    // Families 0 and MELODY_FAMILY_INDEX belong to channel-based parts: drums on channel 10 and
    // melody on MELODY_CHANNEL, which is zero-based 3, the "CH4" in its name. That is why no
    // program entry may use them.
    for (int family : FAMILY_TABLE) {
        EXPECT_NE(family, 0);
        EXPECT_NE(family, MELODY_FAMILY_INDEX);
    }
    EXPECT_STREQ(FAMILY_NAMES[0], "1 Drums CH10");
    EXPECT_STREQ(FAMILY_NAMES[MELODY_FAMILY_INDEX], "8 Melody CH4");
    EXPECT_EQ(MELODY_CHANNEL, 3);
}

TEST(Families, OutOfRangeLookups) {
    // Values on both sides of the table, including ones far past it, must all fall through to the
    // same unknown results.
    for (int p : {-1, 128, 1000, -129}) {
        EXPECT_EQ(map_program_to_family(p), -1) << p;
        EXPECT_EQ(gm_name_for_pc(p), "Onbekend") << p;
    }
}

TEST(Families, NamesAtTheEdgesAndTheThreeDeviations) {
    const std::pair<int, const char*> names[] = {
        {0, "Acoustic Grand Piano"}, {7, "Clavinet"},     {31, "Guitar Harmonics"}, {40, "Violin"},
        {87, "Lead 8 (bass+lead)"},  {96, "FX 1 (rain)"}, {109, "Bag pipe"},        {127, "Gunshot"},
    };
    for (const auto& [program, name] : names) EXPECT_EQ(gm_name_for_pc(program), name) << program;
}

// Kit names are looked up by the drum program number itself, so the checked positions are program
// numbers, not positions in a compacted list.
TEST(Families, DrumKitsIndexedDirectlyByProgram) {
    EXPECT_STREQ(GM_DRUMSET_NAMES[0], "Standard Kit");
    EXPECT_STREQ(GM_DRUMSET_NAMES[25], "GS Brush");
    EXPECT_STREQ(GM_DRUMSET_NAMES[28], "GS CM-64/CM-32P Kit");
    EXPECT_STREQ(GM_DRUMSET_NAMES[33], "GS Drum Machine");
}

TEST(Families, TablesHaveNoGapsOrDuplicates) {
    std::set<std::string> programs, kits;
    for (const char* n : GM_PROGRAM_NAMES) {
        ASSERT_NE(n, nullptr);
        EXPECT_GT(std::strlen(n), 0u);
        programs.insert(n);
    }
    for (const char* n : GM_DRUMSET_NAMES) {
        ASSERT_NE(n, nullptr);
        kits.insert(n);
    }
    // A set of 128 distinct names proves no program name is repeated, and together with the
    // non-null checks that none is missing.
    EXPECT_EQ(programs.size(), 128u);
    EXPECT_EQ(kits.size(), 34u);
}

}  // namespace
}  // namespace tolvo

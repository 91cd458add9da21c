#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "lyrics/song_lyrics.h"

namespace tolvo {
namespace {

struct TransposeCase {
    const char* in;
    int semitones;
    const char* out;
};

TEST(TransposeChordLabel, Table) {
    const TransposeCase cases[] = {
        {"C", 1, "C#"},
        {"Bb", 2, "C"},
        {"Bb", 1, "B"},
        {"Eb", -1, "D"},
        {"F#m7", -1, "Fm7"},
        {"Bb/D", 1, "B/D#"},
        {"D/F#", 2, "E/G#"},
        {"C#m7/F#", 1, "Dm7/G"},
        {"E##", 1, "G"},
        {"Fb", 1, "F"},
        {"C6/9", 3, "C6/9"},
        {"H7", 5, "H7"},
        {" Am ", 0, "Am"},
        {"am", 2, "Bm"},
        {"Ab", 1, "A"},
        {"Db", -2, "B"},
        {"Cbbb", 0, "A"},
        {"C####", 0, "D##"},  // 4th "#" is quality
        {"Gmaj7", 12, "Gmaj7"},
        {"G", -25, "F#"},
        {"Eb/bb", 2, "F/C"},
        {"C/G7", 1, "C#/G#7"},
        {"", 3, ""},
        {"  ", 3, ""},
        {"7", 2, "7"},
        {"D\xC3\xA9 ", 1, "D#\xC3\xA9"},
        {"A", INT_MIN, "C#"},
        {"A", INT_MAX, "E"},
    };
    for (const TransposeCase& c : cases) {
        EXPECT_EQ(transpose_chord_label(c.in, c.semitones), c.out) << '"' << c.in << "\" " << c.semitones;
    }
}

TEST(TransposeNoteName, Table) {
    const TransposeCase cases[] = {
        {"c", 0, "C"},    {"Bb", 0, "Bb"}, {"B#", 0, "C"},
        {"Cb", 0, "B"},   {"E#b", 1, "F"},  // mixed accidentals spell with sharps
        {"CB", 1, "CB"},                    // upper-case B after the letter is no flat
        {"Cm", 1, "Cm"},                    // not a bare note name
        {" F ", 1, "F#"}, {"Eb", 2, "F"},  {"Eb", 4, "G"},
        {"Eb", 1, "E"},   {"", 1, ""},
    };
    for (const TransposeCase& c : cases) {
        EXPECT_EQ(transpose_note_name(c.in, c.semitones), c.out) << '"' << c.in << "\" " << c.semitones;
    }
}

TEST(TransposeChords, ZeroKeepsTheFileSpellingAndUpAndDownReturnsIt) {
    const std::vector<ChordSpan> original{{0.0, 1.0, "E##"}, {1.0, 2.0, " Am "}, {2.0, 3.0, "Bb/D"}};
    const auto same = transpose_chords(original, 0);
    ASSERT_EQ(same.size(), 3u);
    EXPECT_EQ(same[0].label, "E##");
    EXPECT_EQ(same[1].label, " Am ");

    const auto up = transpose_chords(original, 3);
    EXPECT_EQ(up[2].label, "Db/F");
    EXPECT_DOUBLE_EQ(up[2].start, 2.0);
    EXPECT_DOUBLE_EQ(up[2].end, 3.0);
    EXPECT_EQ(transpose_chords(up, -3)[2].label, "Bb/D");
    EXPECT_TRUE(transpose_chords({}, 4).empty());
}

}  // namespace
}  // namespace tolvo

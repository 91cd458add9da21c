#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "lyrics/musical_key.h"
#include "lyrics/song_lyrics.h"

namespace tolvo {
namespace {

struct TransposeCase {
    const char* in;
    int semitones;
    const char* out;
};

// A label alone is read in the key its own root names: "C" +1 is Db major's
// tonic, "Am" +1 B-flat minor's.
TEST(TransposeChordLabel, Table) {
    const TransposeCase cases[] = {
        {"C", 1, "Db"},
        {"C", -2, "Bb"},
        {"Fmaj7", -2, "Ebmaj7"},
        {"Am", -11, "Bbm"},
        {"Am", 1, "Bbm"},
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
        {"Cbbb", 0, "Cbbb"},   // not transposed: exactly as written
        {"E##", 0, "E##"},
        {"C####", 0, "C####"},
        {"Gmaj7", 12, "Gmaj7"},
        {"G", -25, "F#"},
        {"Eb/bb", 2, "F/C"},
        {"C/G7", 1, "Db/Ab7"},
        {"", 3, ""},
        {"  ", 3, ""},
        {"7", 2, "7"},
        {"D\xC3\xA9 ", 1, "Eb\xC3\xA9"},
        {"A", INT_MIN, "Db"},
        {"A", INT_MAX, "E"},
    };
    for (const TransposeCase& c : cases) {
        EXPECT_EQ(transpose_chord_label(c.in, c.semitones), c.out) << '"' << c.in << "\" " << c.semitones;
    }
}

struct KeyedCase {
    const char* in;
    MusicalKey song_key;
    int semitones;
    const char* out;
};

MusicalKey major(int pc) { return {pc, false}; }
MusicalKey minor(int pc) { return {pc, true}; }

// Chords of a song in its key, moved: the bass keeps its letter distance
// from the root; a chord outside the key takes the spelling nearest to it.
TEST(TransposeChordLabelInKey, Examples) {
    const KeyedCase cases[] = {
        {"E7/G#", major(9), 0, "E7/G#"},   // untransposed: as the file spells it
        {"D/F#", major(7), 0, "D/F#"},
        {"E7/G#", major(9), 1, "F7/A"},     // A -> Bb
        {"E7/G#", major(9), -2, "D7/F#"},   // A -> G
        {"E7/G#", major(0), 3, "G7/B"},     // C -> Eb: E7 is V of vi
        {"D/F#", major(7), 1, "Eb/G"},      // G -> Ab
        {"D/F#", major(7), -1, "C#/E#"},    // G -> F#, six sharps
        {"C", major(0), -2, "Bb"},
        {"Fmaj7", major(0), -2, "Ebmaj7"},
        {"Am", minor(9), -11, "Bbm"},
        {"Bb", major(0), 2, "C"},           // bVII stays a flat-side chord: C in D
        {"Eb", major(7), 0, "Eb"},
        {"C", major(4), -4, "Ab"},          // bVI of E, in C
        {"Ab", major(0), 4, "C"},
        {"F#7", major(9), 1, "G7"},
        {"F#dim", major(0), 1, "Gdim"},
        {"C#dim", major(0), -1, "B#dim"},  // the raised root of B major's vii
        {"E", minor(9), 0, "E"},
        {"E", minor(9), 5, "A"},            // A minor -> D minor
        {"G#dim7", minor(9), 2, "A#dim7"},  // vii of A minor -> of B minor
        {"Bb/D", major(10), 1, "B/D#"},
        {"Gm7/C", major(5), 2, "Am7/D"},    // a fourth in the bass stays a fourth
        {"N.C.", major(0), 3, "N.C."},
    };
    for (const KeyedCase& c : cases) {
        EXPECT_EQ(transpose_chord_label(c.in, c.semitones, transpose_key(c.song_key, c.semitones)), c.out)
            << '"' << c.in << "\" in " << key_name(c.song_key) << " by " << c.semitones;
    }
}

// Indexed one at a time: GCC 12 with UBSan misreads "(c ? A : B)[i]" on
// these arrays.
const char* const SHARPS[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const FLATS[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

// Every major and minor key at every transpose: the chords of the key come
// out with the accidentals of the key they land in.
TEST(TransposeChordLabelInKey, EveryKeyAtEveryTranspose) {
    // Keys by the pitch class of their major tonic (or relative major): F,
    // Bb, Eb, Ab and Db take flats; the six-accidental key is F# / D#m.
    const auto name = [](int major_tonic, int pc) {
        major_tonic = ((major_tonic % 12) + 12) % 12;
        const bool flat = major_tonic == 5 || major_tonic == 10 || major_tonic == 3 || major_tonic == 8 ||
                          major_tonic == 1;
        const int i = ((pc % 12) + 12) % 12;
        return std::string(flat ? FLATS[i] : SHARPS[i]);
    };
    // The third of a chord on `root`, written a third above its letter.
    const auto third = [](const std::string& root, int pc) {
        const std::string letters = "CDEFGABCDEFGAB";
        return spell_on_letter(pc, letters[letters.find(root[0]) + 2]);
    };
    for (int minor_key = 0; minor_key < 2; ++minor_key) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            const MusicalKey key{tonic, minor_key == 1};
            const int rel = minor_key ? tonic + 3 : tonic;
            // I, IV, V7, V7 over its third, vi (major); i, iv, V7, V7 over its third, VI (minor).
            const int iv = tonic + 5;
            const int v = tonic + 7;
            const int six = minor_key ? tonic + 8 : tonic + 9;
            const auto chords_of = [&](int key_rel, int shift) {
                const std::string v_root = name(key_rel, v + shift);
                std::vector<std::string> out;
                out.push_back(name(key_rel, tonic + shift) + (minor_key ? "m" : ""));
                out.push_back(name(key_rel, iv + shift) + (minor_key ? "m" : ""));
                out.push_back(v_root + "7");
                // The leading tone of G#m and D#m would need a double sharp:
                // the plain note of the key is written instead.
                std::string bass = third(v_root, v + shift + 4);
                if (bass.empty()) bass = name(key_rel, v + shift + 4);
                out.push_back(v_root + "7/" + bass);
                out.push_back(name(key_rel, six + shift) + (minor_key ? "" : "m"));
                return out;
            };
            std::vector<std::string> labels = chords_of(rel, 0);
            // A file would not write G#m's V7 over B## as V7/C: no slash
            // chord for those two keys.
            const bool slash_ok = labels[3].find("/") + 2 <= labels[3].size() &&
                                  !third(name(rel, v), v + 4).empty();
            for (int t = -11; t <= 11; ++t) {
                const std::vector<std::string> expected = chords_of(rel + t, t);
                for (std::size_t i = 0; i < labels.size(); ++i) {
                    if (i == 3 && !slash_ok) continue;
                    EXPECT_EQ(transpose_chord_label(labels[i], t, transpose_key(key, t)), t == 0 ? labels[i] : expected[i])
                        << labels[i] << " in " << key_name(key) << " by " << t;
                }
            }
        }
    }
}

TEST(MusicalKey, FromSignatureAndFromChords) {
    // Signature indices: major 0..14 from Cb to C#, minor 15..29 from Abm to A#m.
    EXPECT_EQ(key_name(*key_from_signature_index(7)), "C");
    EXPECT_EQ(key_name(*key_from_signature_index(5)), "Bb");
    EXPECT_EQ(key_name(*key_from_signature_index(13)), "F#");
    EXPECT_EQ(key_name(*key_from_signature_index(22)), "Am");
    EXPECT_EQ(key_name(*key_from_signature_index(18)), "Fm");
    EXPECT_FALSE(key_from_signature_index(-1));
    EXPECT_FALSE(key_from_signature_index(30));

    struct Case {
        std::vector<const char*> chords;
        const char* key;
    } cases[] = {
        {{"C", "Am", "F", "G7", "C"}, "C"},
        {{"Am", "Dm", "E7", "Am"}, "Am"},
        {{"F7", "Bb7", "F7", "C7", "F7"}, "F"},
        {{"Eb", "Ab", "Bb7", "Eb"}, "Eb"},
        {{"E", "A", "B7", "C#m", "E"}, "E"},
        {{"Bbm", "Gb", "Db", "Ab"}, "Bbm"},
        {{}, "C"},
        {{"H7", "xyz"}, "C"},
    };
    for (const Case& c : cases) {
        std::vector<ChordSpan> spans;
        double t = 0.0;
        for (const char* label : c.chords) {
            spans.push_back({t, t + 2.0, label});
            t += 2.0;
        }
        EXPECT_EQ(key_name(best_key_for_chords(spans)), c.key) << c.key;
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
    const MusicalKey f_major{5, false};
    const auto same = transpose_chords(original, 0, f_major);
    ASSERT_EQ(same.size(), 3u);
    EXPECT_EQ(same[0].label, "E##");
    EXPECT_EQ(same[1].label, " Am ");

    const auto up = transpose_chords(original, 3, f_major);
    EXPECT_EQ(up[2].label, "Db/F");
    EXPECT_EQ(up[1].label, "Cm");
    EXPECT_DOUBLE_EQ(up[2].start, 2.0);
    EXPECT_DOUBLE_EQ(up[2].end, 3.0);
    EXPECT_EQ(transpose_chords(original, -3, f_major)[2].label, "G/B");
    EXPECT_TRUE(transpose_chords({}, 4, f_major).empty());
}

}  // namespace
}  // namespace tolvo

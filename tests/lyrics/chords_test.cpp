/*
 * Tests the chord extraction in four parts. looks_like_chord decides which bare strings count as
 * chord names. decode_xf_root and decode_xf_chord turn XF chord bytes into labels. extract_chords
 * reads marker, text, sequencer-specific and SysEx events of a TimedMessageList into ChordSpan
 * lists. The parameterized ChordSources suite compares only the labels each message list yields,
 * while the ChordSpans tests check times: sorting, dropped repeats, each span ending where the
 * next starts, and the last span ending against the song length given as the second argument.
 */
#include "lyrics/chords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/lyrics_messages.h"

namespace tolvo {
namespace {

using test::LyricsListBuilder;

// Drops the times and keeps the labels in the order extract_chords returned them, so a case can be
// written as a plain string list.
std::vector<std::string> labels(const std::vector<ChordSpan>& spans) {
    std::vector<std::string> out;
    for (const ChordSpan& s : spans) out.push_back(s.label);
    return out;
}

// XF Chord Name data: 43 7B 01 cr ct bn bt.
std::vector<std::uint8_t> xf(std::uint8_t cr, std::uint8_t ct, std::uint8_t bn, std::uint8_t bt = 127) {
    // bt defaults to 127, the same fourth argument the ChordBytes cases pass to decode_xf_chord.
    return {0x43, 0x7B, 0x01, cr, ct, bn, bt};
}

TEST(LooksLikeChord, Table) {
    struct Case {
        const char* text;
        bool chord;
    };
    // The limits these cases pin down: surrounding spaces and tabs are trimmed, a lower-case root
    // is accepted, a label of 7 characters or with two qualities is rejected, and a trailing 0xA0
    // byte is accepted while a 0xC0 byte in place of the root letter is not.
    const Case cases[] = {
        {"Am", true},       {"G7", true},     {"F/A", true},   {"F#m/C#", true},  {"am", true},
        {"BB", true},       {"CB", true},     {"C", true},     {" Dm7 \t", true}, {"Ebmaj7", true},
        {"Csus", true},     {"Csus2", true},  {"Asus4", true}, {"Bbm7b5", true},  {"Cadd9", true},
        {"Gdim7", true},    {"AM7", true},    {"E13", true},   {"Abaug", true},   {"Dmin", true},
        {"C#m7/G#", false},  // 7 characters
        {"G7sus4", false},   // two qualities
        {"Cmaj9", false},   {"H7", false},    {"", false},     {"   ", false},    {"C##", false},
        {"Csus3", false},   {"C/H", false},   {"[Am]", false}, {"Am G", false},   {"C/", false},
        {"Am\xA0", true},   {"\xC0m", false},
    };
    // The text is printed in quotes so that a failure shows leading or trailing whitespace.
    for (const Case& c : cases) EXPECT_EQ(looks_like_chord(c.text), c.chord) << '"' << c.text << '"';
}

TEST(XfDecoding, RootByte) {
    struct Case {
        int byte;
        const char* note;
    };
    const Case cases[] = {
        {0x31, "C"}, {0x23, "Eb"}, {0x44, "F#"}, {0x07, "Bbbb"}, {0x16, "Abb"}, {0x52, "D##"}, {0x65, "G###"},
        {0x71, "C"}, {0x00, ""},   {-5, ""},     {0x30, ""},     {0x38, ""},    {0x3F, ""},
    };
    // A byte naming no note, negative values included, must give an empty string rather than a
    // partial name.
    for (const Case& c : cases) EXPECT_EQ(decode_xf_root(c.byte), c.note) << c.byte;
}

TEST(XfDecoding, ChordBytes) {
    struct Case {
        int cr, ct, bn;
        std::optional<std::string> label;
    };
    // When the root byte names no note, the whole chord is nullopt even if type and bass are
    // valid. An unknown or negative type keeps the root with no suffix. A bass of 127, or one
    // naming no note, leaves off the "/bass" part.
    const Case cases[] = {
        {0x31, 10, 0x35, "Cm7/G"},      {0x31, 10, 127, "Cm7"},
        {0x00, 10, 0x35, std::nullopt}, {0x31, 40, 127, "C"},   // unknown type: no suffix
        {0x31, -1, 127, "C"},           {0x23, 0, 0x00, "Eb"},  // a bass byte naming no note shows no bass
        {0x36, 34, 127, "Acc"},         {0x44, 6, 0x42, "F#6/9/D#"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_xf_chord(c.cr, c.ct, c.bn, 127), c.label) << c.cr << ' ' << c.ct;
    // Indices into the type table are checked directly so that reordering its entries breaks this
    // test.
    EXPECT_STREQ(XF_CHORD_TYPE_MAP[15], "mMaj7");
    EXPECT_STREQ(XF_CHORD_TYPE_MAP[33], "1+2+5");
}

// name becomes the gtest suffix of each instance, so it must be usable in a test name.
struct SourceCase {
    const char* name;
    TimedMessageList list;
    std::vector<std::string> labels;
};

class ChordSources : public ::testing::TestWithParam<SourceCase> {};

// A song length of 10.0 only sets the end of the last span, which this test ignores.
TEST_P(ChordSources, Labels) { EXPECT_EQ(labels(extract_chords(GetParam().list, 10.0)), GetParam().labels); }

// Builds a payload from header bytes followed by the raw text bytes, with no terminator added.
std::vector<std::uint8_t> bytes(std::initializer_list<std::uint8_t> head, std::string_view text) {
    std::vector<std::uint8_t> out(head);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Markers give chords when bracketed or when the whole marker is one chord; section names, "A-m",
// a nested bracket and an "@" prefix give none. Text events count only with the case-sensitive
// "XFChord:" prefix: the first word is returned unchecked, a trailing "th" is stripped, and
// Latin-1 is converted to UTF-8. Lyric and raw 0x7F meta events never yield chords. The SysEx
// cases expect "Am G7 C" to give only Am and G7.
INSTANTIATE_TEST_SUITE_P(
    Chords, ChordSources,
    ::testing::Values(
        SourceCase{"MarkerBracket", LyricsListBuilder().marker(1, "[Am]").build(), {"Am"}},
        SourceCase{"MarkerWhole", LyricsListBuilder().marker(1, " Am ").build(), {"Am"}},
        SourceCase{
            "MarkerSection", LyricsListBuilder().marker(1, "Verse 1").marker(2, "Intro - Am").build(), {}},
        SourceCase{"MarkerHyphenNoSpace", LyricsListBuilder().marker(1, "A-m").build(), {}},
        SourceCase{"MarkerTwoBrackets", LyricsListBuilder().marker(1, "[C] [G7]").build(), {"C", "G7"}},
        SourceCase{"MarkerBracketsAmongText",
                   LyricsListBuilder().marker(1, "Chorus [ F ] [x] [Dm]").build(),
                   {"F", "Dm"}},
        SourceCase{"MarkerNestedBracket", LyricsListBuilder().marker(1, "[[Am]").build(), {}},
        SourceCase{"MarkerAt", LyricsListBuilder().marker(1, "@Am").build(), {}},
        SourceCase{"TextPlain", LyricsListBuilder().text(1, "Am").build(), {}},
        SourceCase{"TextXfOrdinal", LyricsListBuilder().text(1, "XFChord:Cmaj7th").build(), {"Cmaj7"}},
        SourceCase{"TextXfFirstWordUntested",
                   LyricsListBuilder().text(1, "XFChord: Hello world").build(),
                   {"Hello"}},
        SourceCase{"TextXfEmpty", LyricsListBuilder().text(1, "XFChord:").text(2, "XFChord: \t").build(), {}},
        SourceCase{"TextXfOnlyOrdinalSuffix", LyricsListBuilder().text(1, "XFChord:TH").build(), {}},
        SourceCase{"TextXfLatin1", LyricsListBuilder().text(1, "XFChord:D\xE9").build(), {"D\xC3\xA9"}},
        SourceCase{"TextXfPrefixIsCaseSensitive", LyricsListBuilder().text(1, "xfchord:Am").build(), {}},
        SourceCase{"LyricNeverChord", LyricsListBuilder().lyric(1, "[Am]").lyric(2, "Am").build(), {}},
        SourceCase{"RawSequencerSpecificNeverChord",
                   LyricsListBuilder()
                       .raw_meta(1, 0x7F, std::string_view("\x43\x7B\x01\x31\x00\x7F\x7F", 7))
                       .build(),
                   {}},
        SourceCase{
            "XfEvent", LyricsListBuilder().sequencer_specific(1, xf(0x31, 10, 0x35)).build(), {"Cm7/G"}},
        SourceCase{
            "XfEventNoRoot", LyricsListBuilder().sequencer_specific(1, xf(0x00, 10, 0x35)).build(), {}},
        SourceCase{"XfEventTooShortIsText",
                   LyricsListBuilder().sequencer_specific(1, {0x43, 0x7B, 0x01, 'A', 'm', 0x00}).build(),
                   {}},
        SourceCase{"SequencerText",
                   LyricsListBuilder().sequencer_specific(1, bytes({0x00, 0x01}, "[Am][D]")).build(),
                   {"Am", "D"}},
        SourceCase{"SequencerWhole",
                   LyricsListBuilder().sequencer_specific(1, bytes({0x05}, "F/A\x01")).build(),
                   {"F/A"}},
        SourceCase{"MidisoftWords",
                   LyricsListBuilder().sysex(1, bytes({0x00, 0x20, 0x24, 0x00}, "Am G7 C")).build(),
                   {"Am", "G7"}},
        SourceCase{"MidisoftDollarWord",
                   LyricsListBuilder().sysex(1, bytes({0x00, 0x20, 0x24}, "Am G7")).build(),
                   {"G7"}},
        SourceCase{"MidisoftLowercaseAndControls",
                   LyricsListBuilder()
                       .sysex(1, bytes({0x00, 0x20, 0x24, 0x00, 0x04},
                                       "dm\x0A"
                                       "Bb\x09hello"))
                       .build(),
                   {"dm", "Bb"}},
        SourceCase{"OtherSysex",
                   LyricsListBuilder().sysex(1, bytes({0x7E, 0x7F}, " Am G7")).sysex(2, {0x00, 0x20}).build(),
                   {}}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// Covers one unclosed bracket of 1 MiB, one closed bracket holding 1 MiB followed by "[Em]", and a
// bracketed 1 MiB blob: only Em may come out, so oversized bracket contents are not labels and the
// scan still reaches text after them.
TEST(ChordSources, HugeMarkerAndSequencerTextsAreScannedSafely) {
    // A damaged length can make one text event swallow the rest of a file.
    const std::string open_run = "[" + std::string(1 << 20, 'a');
    const std::string closed_run = "[" + std::string(1 << 20, 'b') + "] [Em]";
    std::vector<std::uint8_t> blob(1 << 20, 'c');
    blob.front() = '[';
    blob.back() = ']';
    const auto spans = extract_chords(LyricsListBuilder()
                                          .marker(1.0, open_run)
                                          .marker(2.0, closed_run)
                                          .sequencer_specific(3.0, blob)
                                          .build(),
                                      4.0);
    EXPECT_EQ(labels(spans), std::vector<std::string>{"Em"});
}

TEST(ChordSpans, SortedDeduplicatedAndClosed) {
    const auto spans = extract_chords(LyricsListBuilder()
                                          .marker(3.0, "G")
                                          .marker(1.0004, "Am")
                                          .marker(1.0001, "Am")  // same millisecond: dropped
                                          .marker(1.0, "C")      // other label, same time: kept
                                          .sequencer_specific(3.0, xf(0x35, 0, 127))  // "G" again at 3.0
                                          .marker(5.0, "Am")  // same label, later: kept
                                          .build(),
                                      8.0);
    EXPECT_EQ(labels(spans), (std::vector<std::string>{"C", "Am", "G", "Am"}));
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_DOUBLE_EQ(spans[0].start, 1.0);
    EXPECT_DOUBLE_EQ(spans[0].end, 1.0001);
    EXPECT_DOUBLE_EQ(spans[1].start, 1.0001);
    EXPECT_DOUBLE_EQ(spans[1].end, 3.0);
    EXPECT_DOUBLE_EQ(spans[2].end, 5.0);
    EXPECT_DOUBLE_EQ(spans[3].end, 8.0);
}

// Both chords of one marker start at 2.0; the first ends at the second's start, so its length is
// zero.
TEST(ChordSpans, ChordsOfOneMarkerShareTheirTime) {
    const auto spans = extract_chords(LyricsListBuilder().marker(2.0, "[C] [G7]").build(), 6.0);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_DOUBLE_EQ(spans[0].start, 2.0);
    EXPECT_DOUBLE_EQ(spans[0].end, 2.0);  // length 0
    EXPECT_DOUBLE_EQ(spans[1].end, 6.0);
}

// With a NaN song length the last span gets four seconds: 2.5 + 4.0 = 6.5.
TEST(ChordSpans, LastChordWithoutSongLengthLastsFourSeconds) {
    const auto spans = extract_chords(LyricsListBuilder().marker(2.5, "Am").build(),
                                      std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_DOUBLE_EQ(spans[0].end, 6.5);
}

// A song length of 0.0 lies before the start at 2.5, so the end is held at the start instead.
TEST(ChordSpans, LastChordNeverEndsBeforeItStarts) {
    const auto spans = extract_chords(LyricsListBuilder().marker(2.5, "Am").build(), 0.0);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_DOUBLE_EQ(spans[0].end, 2.5);
}

// Notes and lyrics alone, like an empty list, must give no spans at all.
TEST(ChordSpans, NoChordsGivesEmptyList) {
    EXPECT_TRUE(extract_chords(LyricsListBuilder().note(1.0).lyric(2.0, "la").build(), 3.0).empty());
    EXPECT_TRUE(extract_chords(TimedMessageList{}, 3.0).empty());
}

}  // namespace
}  // namespace tolvo

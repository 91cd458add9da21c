/*
 * Tests extract_lyrics, which turns a TimedMessageList into SongLyrics: lines with text and start
 * time, and segments holding one syllable each with its time, line index and join_left flag.
 * Karaoke lyric and text events follow the rules tabled in KaraokeRules: a leading '/' or '\\', or
 * a CR, breaks the line, and spaces separate words. SysEx lines decoded by midisoft_sysex_line are
 * grouped by moment and emitted into the same result, and LyricExtractor can be driven directly
 * through append_segment and finish. Further tests cover tempo-aware times, segment lookups,
 * per-song text encoding, and splitting lines wider than CHARS_PER_LINE_IN_LYRICS.
 */
#include "lyrics/lyric_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/lyrics_messages.h"

namespace tolvo {
namespace {

using test::LyricsListBuilder;
using test::midisoft;

// Segments as "[line]text", with "+" before a syllable that joins the one
// before it: compact enough to read a whole song's result in one string.
std::string describe(const std::vector<LyricSegment>& segments) {
    std::string out;
    for (const LyricSegment& s : segments) {
        if (!out.empty()) out += ' ';
        out += '[' + std::to_string(s.line_index) + ']' + (s.join_left ? "+" : "") + s.text;
    }
    return out;
}

// Keeps only the line texts, so line times are left to the tests that check them.
std::vector<std::string> texts(const std::vector<LyricLine>& lines) {
    std::vector<std::string> out;
    for (const LyricLine& l : lines) out.push_back(l.text);
    return out;
}

SongLyrics lyrics_of(const std::vector<std::string>& events) {
    LyricsListBuilder b;
    // t starts at 1.0 but is advanced before each use, so the first event sits at 2.0 s.
    double t = 1.0;
    for (const std::string& e : events) b.lyric(t += 1.0, e);  // 1 s apart: no filtering
    return extract_lyrics(b.build());
}

// segments is written in describe's "[line]+text" form.
struct KaraokeCase {
    const char* name;
    std::vector<std::string> events;
    std::vector<std::string> lines;
    std::string segments;
};

class KaraokeRules : public ::testing::TestWithParam<KaraokeCase> {};

TEST_P(KaraokeRules, LinesAndSegments) {
    const KaraokeCase& c = GetParam();
    const SongLyrics result = lyrics_of(c.events);
    EXPECT_EQ(texts(result.lines), c.lines);
    EXPECT_EQ(describe(result.segments), c.segments);
}

// Leading and trailing spaces both end a word, and '@' events are skipped only when '@' comes
// first. A CR closes the line and the following LF adds nothing. Repeated breaks make no empty
// line. A slash or backslash inside or at the end of an event is plain text. A lone space event
// leaves "Hel"+"lo" joined, while a tab is kept as text. Events of only breaks and spaces, and
// empty events, make no line.
INSTANTIATE_TEST_SUITE_P(
    Lyrics, KaraokeRules,
    ::testing::Values(
        KaraokeCase{"LeadingSpaces",
                    {"\\Hel", "lo", " world", "/How", " are", " you"},
                    {"Hello world", "How are you"},
                    "[0]Hel [0]+lo [0]world [1]How [1]are [1]you"},
        KaraokeCase{"TrailingSpaces",
                    {"Hel", "lo ", "world ", "/How ", "are ", "you"},
                    {"Hello world", "How are you"},
                    "[0]Hel [0]+lo [0]world [1]How [1]are [1]you"},
        KaraokeCase{"AtHeaderSkippedWhole", {"@TMy Song", "@LENG", "Hi@there"}, {"Hi@there"}, "[0]Hi@there"},
        KaraokeCase{"CrClosesLfClosesNothing", {"Hello\r\nworld"}, {"Hello", "world"}, "[0]Hello [1]world"},
        KaraokeCase{"RepeatedBreaksMakeNoEmptyLine", {"One", "//Verse"}, {"One", "Verse"}, "[0]One [1]Verse"},
        KaraokeCase{"SlashInsideIsText", {"Hello/world"}, {"Hello/world"}, "[0]Hello/world"},
        KaraokeCase{"BackslashInsideIsText", {"a\\b"}, {"a\\b"}, "[0]a\\b"},
        KaraokeCase{"LoneSpaceChangesNothing", {"Hel", " ", "lo"}, {"Hello"}, "[0]Hel [0]+lo"},
        KaraokeCase{"TabIsNotTrimmed", {"\tHel", "lo\t"}, {"\tHello\t"}, "[0]\tHel [0]+lo\t"},
        KaraokeCase{"LastWordSurvivesBreak",
                    {"Hel", "lo", " world", "/Next"},
                    {"Hello world", "Next"},
                    "[0]Hel [0]+lo [0]world [1]Next"},
        KaraokeCase{"TrailingSlashIsText",
                    {"Hi ", "there/", "again"},
                    {"Hi there/again"},
                    "[0]Hi [0]there/ [0]+again"},
        KaraokeCase{"OnlyBreaksAndSpaces", {"/", "\r", " ", "\\\\", "\n"}, {}, ""},
        KaraokeCase{"SpaceAfterBreakStartsWord", {"a", "/ b", "c"}, {"a", "bc"}, "[0]a [1]b [1]+c"},
        KaraokeCase{"EmptyEvent", {"", "x"}, {"x"}, "[0]x"}),
    [](const ::testing::TestParamInfo<KaraokeCase>& info) { return std::string(info.param.name); });

TEST(LyricExtraction, WorkedExampleTimes) {
    const SongLyrics r = extract_lyrics(LyricsListBuilder()
                                            .lyric(1.0, "\\Hel")
                                            .lyric(1.5, "lo")
                                            .lyric(2.0, " world")
                                            .lyric(3.0, "/How")
                                            .lyric(3.5, " are")
                                            .lyric(4.0, " you")
                                            .build());
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(r.lines[0].t, 1.0);
    EXPECT_DOUBLE_EQ(r.lines[1].t, 3.0);
    const double times[] = {1.0, 1.5, 2.0, 3.0, 3.5, 4.0};
    ASSERT_EQ(r.segments.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(r.segments[i].t, times[i]) << i;
}

TEST(LyricExtraction, LineStartsAtFirstSyllableNotAtBreak) {
    // The break arrives at 2.0 with nothing after it; the next line starts
    // where its first syllable is sung.
    const SongLyrics r =
        extract_lyrics(LyricsListBuilder().lyric(1.0, "One").lyric(2.0, "/").lyric(3.0, "Two").build());
    // The second line must start at 3.0, not at the 2.0 of the '/' event.
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(r.lines[1].t, 3.0);
}

// The text and lyric copies of one syllable share a time, so the second copy is filtered out of
// the segments. Both copies still add their text to the line, giving "HelHellolo".
TEST(LyricExtraction, TextAndLyricCopiesFoldIntoOneSegmentButBothReachTheLine) {
    const SongLyrics r = extract_lyrics(
        LyricsListBuilder().text(1.0, "Hel").lyric(1.0, "Hel").lyric(1.02, "lo").text(1.02, "lo").build());
    EXPECT_EQ(describe(r.segments), "[0]Hel [0]+lo");
    EXPECT_EQ(texts(r.lines), std::vector<std::string>{"HelHellolo"});
}

TEST(LyricExtraction, SegmentFilterComparesOnlyTheLastSegmentAndItsTime) {
    // A segment is dropped only if its line and text match the last kept segment and the times
    // differ by under 50 ms in either direction: 1.049 against 1.0 is 49 ms, 1.09 against 1.13 is
    // 40 ms.
    LyricExtractor x;
    x.append_segment({1.0, "la", 0, false});
    x.append_segment({1.049, "la", 0, false});  // dropped: same line, text, < 50 ms
    x.append_segment({1.1, "la", 0, false});    // kept: 100 ms after the last kept one
    x.append_segment({1.11, "la", 1, false});   // kept: other line
    x.append_segment({1.12, "di", 1, false});
    x.append_segment({1.13, "la", 1, false});         // kept: "la" is not the last segment
    x.append_segment({1.13 - 0.04, "la", 1, false});  // dropped: distance counts both ways
    EXPECT_EQ(describe(x.finish().segments), "[0]la [0]la [1]la [1]di [1]la");
}

TEST(LyricExtraction, RawLyricMetaFromTolerantLoaderYieldsNothing) {
    // Raw meta events, as a tolerant loader leaves them, and markers must not be read as lyrics
    // even when their text is plain words.
    const SongLyrics r = extract_lyrics(LyricsListBuilder()
                                            .raw_meta(1.0, 0x05, "Hello")
                                            .raw_meta(2.0, 0x01, "world")
                                            .marker(3.0, "Verse")
                                            .build());
    EXPECT_TRUE(r.lines.empty());
    EXPECT_TRUE(r.segments.empty());
}

TEST(LyricExtraction, Latin1TextBecomesUtf8) {
    const SongLyrics r = extract_lyrics(LyricsListBuilder().lyric(1.0, "Gr\xFC\xDF Gott").build());
    // Each byte above 0x7F becomes its two-byte UTF-8 form; the ASCII bytes pass unchanged.
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].text, "Gr\xC3\xBC\xC3\x9F Gott");
}

TEST(LyricExtraction, TempoChangeAppliesThroughTheTimedList) {
    // 480 ticks per beat; tempo 1 s per beat from tick 480: tick 960 is at
    // 0.5 s + 1.0 s.
    auto file = std::make_shared<ParsedMidiFile>();
    file->ticks_per_beat = 480;
    // The tempo value is in microseconds per beat, so 1000000 makes a beat last 1 s from tick 480
    // on.
    MidiMessage tempo = MidiMessage::meta_message(MetaKind::set_tempo, 0x51);
    tempo.value = 1000000;
    MidiMessage word = MidiMessage::meta_message(MetaKind::lyrics, 0x05);
    const std::uint8_t text[] = {'H', 'i'};
    file->set_payload(word, text, sizeof text);
    // The tempo sits on one track and the word on another; the expected 1.5 s shows
    // build_timed_messages applies the tempo across tracks, with the first 480 ticks at the
    // standard default of 0.5 s per beat.
    file->tracks.push_back({{480, tempo}});
    file->tracks.push_back({{960, word}});
    const SongLyrics r = extract_lyrics(build_timed_messages(file));
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_DOUBLE_EQ(r.segments[0].t, 1.5);
}

// --- Midisoft SysEx lines -------------------------------------------------

struct MidisoftDecodeCase {
    const char* name;
    // The SysEx payload exactly as passed to midisoft_sysex_line.
    std::vector<std::uint8_t> data;
    int command;  // 0: no lyric line
    std::string text;
};

class MidisoftDecode : public ::testing::TestWithParam<MidisoftDecodeCase> {};

TEST_P(MidisoftDecode, Line) {
    const MidisoftDecodeCase& c = GetParam();
    // Views the test bytes as characters so the decoder gets the same bytes with no conversion.
    const std::string_view data(reinterpret_cast<const char*>(c.data.data()), c.data.size());
    const auto line = midisoft_sysex_line(data);
    if (c.command == 0) {
        EXPECT_FALSE(line.has_value());
    } else {
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->command, c.command);
        EXPECT_EQ(line->text, c.text);
    }
}

// Commands 0x04 to 0x07 are accepted and 0x03 and 0x08 are not. The fourth header byte must be 0.
// Five bytes, which carry no text, give nothing, while six bytes with one character give a line.
// The text is cut at the first newline and trimmed of spaces, tabs and CR; text that ends up
// empty, or starts with a newline, gives no line. Latin-1 is converted to UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Lyrics, MidisoftDecode,
    ::testing::Values(MidisoftDecodeCase{"Line1", midisoft(0x04, "Hi"), 4, "Hi"},
                      MidisoftDecodeCase{"Line4NoNewline", midisoft(0x07, "End", false), 7, "End"},
                      MidisoftDecodeCase{"TextStopsAtFirstNewline", midisoft(0x05, " a b \t\r\nrest"), 5,
                                         "a b"},
                      MidisoftDecodeCase{"Latin1", midisoft(0x06, "Caf\xE9"), 6, "Caf\xC3\xA9"},
                      MidisoftDecodeCase{"CommandTooLow", midisoft(0x03, "Hi"), 0, ""},
                      MidisoftDecodeCase{"CommandTooHigh", midisoft(0x08, "Hi"), 0, ""},
                      MidisoftDecodeCase{"FourthHeaderByte", {0x00, 0x20, 0x24, 0x01, 0x05, 'H', 'i'}, 0, ""},
                      MidisoftDecodeCase{"FiveBytes", {0x00, 0x20, 0x24, 0x00, 0x05}, 0, ""},
                      MidisoftDecodeCase{"SixBytesOneChar", {0x00, 0x20, 0x24, 0x00, 0x05, 'A'}, 5, "A"},
                      MidisoftDecodeCase{"TextTrimsToNothing", midisoft(0x04, " \t\r"), 0, ""},
                      MidisoftDecodeCase{"NewlineFirst", midisoft(0x04, "\nHidden"), 0, ""}),
    [](const ::testing::TestParamInfo<MidisoftDecodeCase>& info) { return std::string(info.param.name); });

TEST(MidisoftLines, GroupOfOneMomentIsEmittedAtEndInDisplayOrder) {
    const SongLyrics r = extract_lyrics(LyricsListBuilder()
                                            .sysex(5.0, midisoft(0x06, "There"))
                                            .sysex(5.0, midisoft(0x04, "Hi"))
                                            .note(6.0)
                                            .build());
    // Both lines come out when the song ends, ordered by command rather than arrival. The second
    // is placed one millisecond per command step later: command 0x06 at 5.0 gives 5.002.
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].text, "Hi");
    EXPECT_DOUBLE_EQ(r.lines[0].t, 5.0);
    EXPECT_EQ(r.lines[1].text, "There");
    EXPECT_DOUBLE_EQ(r.lines[1].t, 5.002);
    EXPECT_EQ(describe(r.segments), "[0]Hi [1]There");
}

TEST(MidisoftLines, GroupingRules) {
    const SongLyrics r = extract_lyrics(LyricsListBuilder()
                                            .sysex(1.0, midisoft(0x04, "old"))
                                            .sysex(1.0000005, midisoft(0x04, "new"))  // same moment: replaces
                                            .sysex(1.0, midisoft(0x05, "two"))
                                            .sysex(2.0, midisoft(0x05, "next"))  // other moment: emits group
                                            .sysex(2.0, midisoft(0x07, "four"))  // line 4: emits at once
                                            .sysex(2.0, midisoft(0x04, "late"))  // opens a new group
                                            .build());
    // Expected trace: "next" at 2.0 closes the 1.0 group (new, two); "four" on the last line emits
    // the 2.0 group at once; "late" opens a fresh group that the end of the song emits. Segment
    // line indices follow that emission order, so late gets 4. Both lists are expected in time
    // order, so late at 2.000 precedes next at 2.001 and four at 2.003.
    EXPECT_EQ(texts(r.lines), (std::vector<std::string>{"new", "two", "late", "next", "four"}));
    EXPECT_EQ(describe(r.segments), "[0]new [1]two [4]late [2]next [3]four");
    EXPECT_DOUBLE_EQ(r.lines[3].t, 2.001);
    EXPECT_DOUBLE_EQ(r.lines[4].t, 2.003);
}

TEST(MidisoftLines, EmissionClosesTheKaraokeLineButNotItsOpenWord) {
    const SongLyrics r = extract_lyrics(LyricsListBuilder()
                                            .lyric(1.0, "Sing ")
                                            .lyric(1.5, "al")
                                            .sysex(2.0, midisoft(0x04, "Display"))
                                            .sysex(3.0, midisoft(0x04, "Other"))  // emits "Display"
                                            .lyric(3.5, "ong")
                                            .build());
    EXPECT_EQ(texts(r.lines), (std::vector<std::string>{"Sing", "Display", "Other", "along"}));
    EXPECT_EQ(describe(r.segments), "[0]Sing [0]al [1]Display [3]Other [2]+ong");
}

TEST(MidisoftLines, WordLeftOpenAcrossEmissionStillGetsItsOwnTime) {
    // "Sing " completes a word, "al" stays open when the Midisoft line closes
    // the karaoke line; at the end of the song "al" is the only word of a
    // line that never saw a fresh start - it starts where "al" was sung.
    const SongLyrics r = extract_lyrics(LyricsListBuilder()
                                            .lyric(1.0, "Sing ")
                                            .lyric(1.5, "al")
                                            .sysex(2.0, midisoft(0x07, "Display"))
                                            .build());
    // Expected lines: "Sing", then "al" on its own line timed at 1.5 where it was sung, then
    // "Display".
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[1].text, "al");
    EXPECT_DOUBLE_EQ(r.lines[1].t, 1.5);
    EXPECT_EQ(r.lines[2].text, "Display");
}

TEST(MidisoftLines, OtherSysexIsIgnored) {
    const SongLyrics r =
        extract_lyrics(LyricsListBuilder().sysex(1.0, {0x7E, 0x7F, 0x09, 0x01}).sysex(1.0, {}).build());
    EXPECT_TRUE(r.lines.empty());
    EXPECT_TRUE(r.segments.empty());
}

// --- Segment queries ------------------------------------------------------

TEST(SegmentQueries, SyllablesOfLineAndActiveSyllable) {
    const std::vector<LyricSegment> segs{
        {1.0, "a", 0, false}, {2.0, "b", 1, false}, {2.0, "c", 1, true}, {3.0, "d", 0, false}};
    const auto line1 = get_syllables_for_line(segs, 1);
    ASSERT_EQ(line1.size(), 2u);
    EXPECT_EQ(line1[1].text, "c");
    EXPECT_TRUE(get_syllables_for_line(segs, 7).empty());

    // get_active_syllable_at is expected to return the last segment whose time is at or before the
    // query: nothing before 1.0 or for an empty list, c at 2.5 since it comes after b, and d past
    // the end.
    EXPECT_FALSE(get_active_syllable_at(segs, 0.99).has_value());
    EXPECT_FALSE(get_active_syllable_at({}, 5.0).has_value());
    EXPECT_EQ(get_active_syllable_at(segs, 1.0)->text, "a");
    EXPECT_EQ(get_active_syllable_at(segs, 2.5)->text, "c");  // last of equal times
    const auto last = get_active_syllable_at(segs, 99.0);
    EXPECT_EQ(last->text, "d");
    EXPECT_EQ(last->line_index, 0);
    EXPECT_DOUBLE_EQ(last->t, 3.0);
}

// Text events the chord extraction reads are chord names, not syllables.
TEST(LyricFidelity, ChordTextsStayOutOfTheLyrics) {
    LyricsListBuilder b;
    // " Xylophone" starts with X but lacks the "XFChord:" prefix, so it stays lyric text, its
    // leading space starting a new word; the XFChord text adds nothing to line or segments.
    b.lyric(1.0, "\\Hel").text(1.2, "XFChord:Am").lyric(1.5, "lo").lyric(2.0, " world").text(2.5, " Xylophone");
    const SongLyrics r = extract_lyrics(b.build());
    EXPECT_EQ(texts(r.lines), (std::vector<std::string>{"Hello world Xylophone"}));
    EXPECT_EQ(describe(r.segments), "[0]Hel [0]+lo [0]world [0]Xylophone");
}

// Valid UTF-8 with multi-byte sequences is read as UTF-8; one byte that
// cannot be UTF-8 makes the whole song Latin-1, as before.
TEST(LyricFidelity, TextEncodingIsChosenPerSong) {
    struct Case {
        const char* name;
        std::vector<std::string> events;
        std::string line;
    };
    // In the mixed case one Latin-1 byte makes the whole song Latin-1, so the valid UTF-8 pair is
    // re-encoded byte by byte. The overlong 0xC0 0xAF pair counts as no UTF-8, with the same
    // result.
    const std::vector<Case> cases = {
        {"utf-8", {"\\Can", "ci\xC3\xB3n", " \xE2\x99\xAA"}, "Canci\xC3\xB3n \xE2\x99\xAA"},
        {"latin-1", {"\\Can", "ci\xF3n"}, "Canci\xC3\xB3n"},
        {"ascii only", {"\\Can", "cion"}, "Cancion"},
        {"utf-8 and one latin-1 byte", {"\\Can", "ci\xC3\xB3n", " \xE9t\xE9"},
         "Canci\xC3\x83\xC2\xB3n \xC3\xA9t\xC3\xA9"},
        {"overlong form is no utf-8", {"\\\xC0\xAF", "x\xC3\xB3"}, "\xC3\x80\xC2\xAFx\xC3\x83\xC2\xB3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SongLyrics r = lyrics_of(c.events);
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(r.lines[0].text, c.line);
    }
    LyricsListBuilder b;
    // The chord label of a UTF-8 song keeps its valid bytes rather than being converted a second
    // time.
    b.lyric(1.0, "ni\xC3\xB1o").text(2.0, "XFChord:F\xC3\xB1");
    EXPECT_EQ(extract_chords(b.build(), 10.0).at(0).label, "F\xC3\xB1");
}

// A song without line breaks is one karaoke line; the viewer shows 120
// characters of a line, so the line is split between words into display
// lines that together keep every syllable.
TEST(LyricFidelity, LongLinesAreSplitBetweenWords) {
    LyricsListBuilder b;
    std::vector<std::string> words;
    double t = 0.0;
    // 88 words of two syllables give 176 segments, far more than 120 characters on one karaoke
    // line.
    for (int i = 0; i < 88; ++i) {
        const std::string word = "word" + std::to_string(i);
        words.push_back(word);
        // Two syllables each: "wo" + "rdN", the second joined.
        t += 0.5;
        // The leading space starts a new word, while the second syllable has none and joins the
        // first.
        b.lyric(t, " " + word.substr(0, 2));
        b.lyric(t + 0.25, word.substr(2));
    }
    const SongLyrics r = extract_lyrics(b.build());
    ASSERT_GT(r.lines.size(), 1u);
    std::string all;
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
        const LyricLine& line = r.lines[i];
        // utf8_length counts characters, not bytes, against the display limit.
        EXPECT_LE(utf8_length(line.text), CHARS_PER_LINE_IN_LYRICS);
        all += (all.empty() ? "" : " ") + line.text;
        // Each display line starts at its first syllable and begins a word.
        const auto first = std::find_if(r.segments.begin(), r.segments.end(), [&](const LyricSegment& s) {
            return s.line_index == static_cast<int>(i);
        });
        ASSERT_NE(first, r.segments.end());
        // Exact equality holds because a line's time is taken from its first segment, not
        // computed.
        EXPECT_EQ(first->t, line.t);
        EXPECT_EQ(first->text.substr(0, 2), "wo") << line.text;
    }
    std::string expected;
    for (const std::string& w : words) expected += (expected.empty() ? "" : " ") + w;
    // Joining the display lines with single spaces must rebuild the original text, so splits fall
    // only at spaces and no syllable is lost.
    EXPECT_EQ(all, expected);
    EXPECT_EQ(r.segments.size(), 176u);
    EXPECT_EQ(r.segments.back().line_index, static_cast<int>(r.lines.size()) - 1);

    // One event holding a whole verse is cut at spaces; a word longer than a
    // line at the limit, the rest joined to it.
    const std::string verse = std::string(100, 'a') + " " + std::string(60, 'b') + " " + std::string(130, 'c');
    // 100 a's plus a space and 60 b's would be 161 characters, so each word gets its own line. The
    // 130 c's exceed 120, so they are cut at 120 and the remaining 10 are joined ("+") onto a
    // fourth line.
    const SongLyrics v = lyrics_of({verse});
    EXPECT_EQ(texts(v.lines), (std::vector<std::string>{std::string(100, 'a'), std::string(60, 'b'),
                                                        std::string(120, 'c'), std::string(10, 'c')}));
    EXPECT_EQ(describe(v.segments), "[0]" + std::string(100, 'a') + " [1]" + std::string(60, 'b') + " [2]" +
                                        std::string(120, 'c') + " [3]+" + std::string(10, 'c'));
}

}  // namespace
}  // namespace tolvo

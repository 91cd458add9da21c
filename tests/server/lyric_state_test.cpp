// The /api/lyrics object: exact text, line cutting, the chord window and the
// chord spelling.
#include <gtest/gtest.h>

#include "server/chord_window.h"
#include "server/lyric_state.h"
#include "tests/server/fixtures.h"

namespace tolvo {
namespace {

using test::chord_list;
using test::parse_object;
using test::seg;
using test::song_lyrics;

// A snapshot part-way through a song: at 1.5 s the segment starting at 1.5 already counts as
// played, so next_in is 3.0 - 1.5 = 1.5. The chord ending at 4.0004 checks that times are rounded
// on output, and the song path makes title_label irrelevant.
LyricSnapshot playing_snapshot() {
    LyricSnapshot s;
    s.current_line = "Hello w\xc3\xb6rld";
    s.next_line = "How are you";
    s.next_line_time = 3.0;
    s.elapsed = 1.5;
    s.total = 200.25;
    s.playing = true;
    s.song_path = "/home/band/songs/My Song.kar";
    s.title_label = "ignored while a song path is set";
    s.next_title_label = "Next: B";
    s.family = std::array<int, 8>{127, 100, 127, 127, 127, 127, 127, 64};
    s.transpose = -2;
    s.lyrics = song_lyrics({seg(1.0, "Hel", 0), seg(1.5, "lo", 0, true), seg(2.0, "w\xc3\xb6rld", 0),
                            seg(3.0, "How", 1)});
    auto chords = std::make_shared<std::vector<ChordSpan>>();
    chords->push_back({0.0, 2.0, "C"});
    chords->push_back({2.0, 4.0004, "Am"});
    s.chords = chords;
    return s;
}

TEST(LyricState, ExactTextWhilePlaying) {
    EXPECT_EQ(lyric_state_json(playing_snapshot()),
              R"({"current": "Hello w\u00f6rld", "next": "How are you", "next_in": 1.5, "next_abs": 3.0, )"
              R"("elapsed": 1.5, "total": 200.25, "title": "My Song.kar", "next_title": "Next: B", )"
              R"("lines": [[{"t": 1.0, "text": "Hel", "played": true, "join_left": false}, )"
              R"({"t": 1.5, "text": "lo", "played": true, "join_left": true}, )"
              R"({"t": 2.0, "text": "w\u00f6rld", "played": false, "join_left": false}], )"
              R"([{"t": 3.0, "text": "How", "played": false, "join_left": false}]], "playing": true, )"
              R"("family": [127, 100, 127, 127, 127, 127, 127, 64], )"
              R"("chords": [{"start": 0.0, "end": 2.0, "label": "C", "active": true}, )"
              R"({"start": 2.0, "end": 4.0, "label": "Am", "active": false}], "chords_detected": false, "transpose": -2, "built_at": 0.0})");
}

// At a tempo scale the same keys in the same order; the times the band
// reads are real seconds at the scale, the lines keep marking what is sung
// by the song's own position.
TEST(LyricState, AtEightyPercentTimesAreRealSeconds) {
    // The unscaled answer is kept so the key set and the lines can be compared after the tempo
    // changes.
    LyricSnapshot s = playing_snapshot();
    const QJsonObject plain = parse_object(lyric_state_json(s));
    s.tempo_percent = 80;
    const std::string text = lyric_state_json(s);
    const QJsonObject o = parse_object(text);
    EXPECT_EQ(o.keys(), plain.keys());
    // At 80 percent each time is divided by 0.8: 1.5 / 0.8 = 1.875, and next_in is (3.0 - 1.5) /
    // 0.8, which is the same value.
    EXPECT_DOUBLE_EQ(o["elapsed"].toDouble(), 1.875);
    EXPECT_DOUBLE_EQ(o["next_in"].toDouble(), 1.875);
    EXPECT_DOUBLE_EQ(o["next_abs"].toDouble(), 3.75);
    EXPECT_DOUBLE_EQ(o["total"].toDouble(), 250.3125);
    const QJsonArray chords = o["chords"].toArray();
    ASSERT_EQ(chords.size(), 2);
    EXPECT_DOUBLE_EQ(chords[1].toObject()["start"].toDouble(), 2.5);
    // Rounding happens after scaling: 4.0004 goes out as 4.0 unscaled, but 4.0004 / 0.8 = 5.0005
    // goes out as 5.001.
    EXPECT_DOUBLE_EQ(chords[1].toObject()["end"].toDouble(), 5.001);
    EXPECT_TRUE(chords[0].toObject()["active"].toBool());
    // Segment times and played flags are not scaled, so the lines match the unscaled answer
    // exactly.
    EXPECT_EQ(o["lines"], plain["lines"]);
}

// With nothing loaded, next_in and next_abs are null rather than numbers, every list is empty, and
// the title falls back to the label.
TEST(LyricState, ExactTextBeforeAnySong) {
    LyricSnapshot s;
    s.title_label = "No song loaded";
    EXPECT_EQ(lyric_state_json(s),
              R"({"current": "", "next": "", "next_in": null, "next_abs": null, "elapsed": 0.0, )"
              R"("total": 0.0, "title": "No song loaded", "next_title": "", "lines": [], "playing": false, )"
              R"("family": [], "chords": [], "chords_detected": false, "transpose": 0, "built_at": 0.0})");
}

// The answer without a window has only these six keys, with no timing or list fields.
TEST(LyricState, ExactTextWithoutWindow) {
    EXPECT_EQ(detached_lyric_state_json(),
              R"({"current": "", "next": "", "elapsed": 0.0, "total": 0.0, "title": "", "next_title": ""})");
}

// With elapsed 7.25, next_in would be 3.0 - 7.25 = -4.25, so it is clamped to 0. next_abs still
// gives the line's own time.
TEST(LyricState, NextLineTimingNeverNegative) {
    LyricSnapshot s = playing_snapshot();
    s.elapsed = 7.25;  // the cursor's next line is already behind
    const QJsonObject o = parse_object(lyric_state_json(s));
    EXPECT_EQ(o["next_in"].toDouble(), 0.0);
    EXPECT_EQ(o["next_abs"].toDouble(), 3.0);
    EXPECT_EQ(o["elapsed"].toDouble(), 7.25);  // not clamped to anything
}

// The title is the part of the path after the last '/', or the label when the path is empty.
TEST(LyricState, TitleIsTheFileNameOfThePath) {
    struct Case {
        const char* path;
        const char* label;
        const char* title;
    } cases[] = {
        {"/a/b/Song.mid", "x", "Song.mid"},
        {"Song.kar", "x", "Song.kar"},
        {"", "No song loaded", "No song loaded"},
    };
    for (const Case& c : cases) {
        LyricSnapshot s;
        s.song_path = c.path;
        s.title_label = c.label;
        EXPECT_EQ(song_title(s), c.title);
    }
}

TEST(LyricState, SegmentsGoToTheirLinesAndOutOfRangeOnesAreDropped) {
    LyricSnapshot s;
    s.elapsed = 2.0;
    auto lyrics = std::make_shared<SongLyrics>();
    lyrics->lines = {{1.0, "a"}, {1.0, "b"}};
    lyrics->segments = {seg(1.0, "a1", 0), seg(1.0, "b1", 1), seg(1.5, "ghost", 2), seg(1.6, "neg", -1),
                        seg(2.0, "a2", 0), seg(2.5, "b2", 1)};
    s.lyrics = lyrics;
    const QJsonArray lines = parse_object(lyric_state_json(s))["lines"].toArray();
    ASSERT_EQ(lines.size(), 2);
    const QJsonArray a = lines[0].toArray();
    const QJsonArray b = lines[1].toArray();
    ASSERT_EQ(a.size(), 2);
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(a[0].toObject()["text"].toString(), "a1");
    EXPECT_EQ(a[1].toObject()["text"].toString(), "a2");
    EXPECT_TRUE(a[1].toObject()["played"].toBool());  // t == elapsed counts as sung
    EXPECT_EQ(b[1].toObject()["text"].toString(), "b2");
    EXPECT_FALSE(b[1].toObject()["played"].toBool());
}

struct CutCase {
    const char* name;
    std::vector<LyricSegment> segments;
    std::vector<std::size_t> kept_chars;  // characters of each segment sent
};

// A line holds at most 120 characters, and each segment not joined to the one before it costs one
// extra character for the space.
TEST(LyricState, LinesAreCutAt120Characters) {
    const std::string e_acute = "\xc3\xa9";
    std::string accents;
    for (int i = 0; i < 130; ++i) accents += e_acute;

    std::vector<CutCase> cases;
    cases.push_back({"one long segment is shortened", {seg(0, std::string(200, 'x'), 0)}, {120}});
    {
        CutCase c{"thirty words of five", {}, {}};
        for (int i = 0; i < 30; ++i) c.segments.push_back(seg(i, "abcde", 0));
        c.kept_chars.assign(20, 5);  // 5 + 19 * 6 = 119; the 21st would make 125
        cases.push_back(c);
    }
    {
        CutCase c{"joined syllables cost no space", {}, {}};
        for (int i = 0; i < 30; ++i) c.segments.push_back(seg(i, "abcde", 0, i > 0));
        c.kept_chars.assign(24, 5);  // 24 * 5 = 120 exactly
        cases.push_back(c);
    }
    // Here 130 two-byte characters make 260 bytes, and the expected length of 120 shows the limit
    // counts characters.
    cases.push_back({"characters, not bytes, are counted", {seg(0, accents, 0)}, {120}});
    // Only a first segment is shortened. Here 2 + 1 + 150 exceeds 120, so "y…" ends the line and
    // "more" after it is dropped as well.
    cases.push_back({"a long segment after a short one ends the line",
                     {seg(0, "hi", 0), seg(1, std::string(150, 'y'), 0), seg(2, "more", 0)},
                     {2}});

    for (const CutCase& c : cases) {
        LyricSnapshot s;
        s.lyrics = song_lyrics(c.segments);
        const QJsonArray line = parse_object(lyric_state_json(s))["lines"].toArray()[0].toArray();
        ASSERT_EQ(static_cast<std::size_t>(line.size()), c.kept_chars.size()) << c.name;
        for (qsizetype i = 0; i < line.size(); ++i) {
            EXPECT_EQ(static_cast<std::size_t>(line[i].toObject()["text"].toString().size()),
                      c.kept_chars[static_cast<std::size_t>(i)])
                << c.name;
        }
    }
}

// LyricStateWriter prepares lines ahead, and its output must match the stateless function byte for
// byte whenever the time or the song changes.
TEST(LyricState, PreparedLinesFollowTimeAndSongChanges) {
    LyricStateWriter writer;
    LyricSnapshot s = playing_snapshot();
    const auto first_song = s.lyrics;
    // The times straddle the 1.5 segment boundary (1.49 and 1.5), run past the end, and then jump
    // back to 0.5.
    for (const double elapsed : {0.0, 1.0, 1.49, 1.5, 2.0, 99.0, 0.5}) {
        s.elapsed = elapsed;
        EXPECT_EQ(writer.json(s), lyric_state_json(s)) << elapsed;
    }
    // The lyrics are swapped to another song, then to none, then back to the first song, and the
    // output must track each change.
    s.lyrics = song_lyrics({seg(0.5, "Other", 0), seg(0.7, "song", 0)});
    EXPECT_EQ(writer.json(s), lyric_state_json(s));
    s.lyrics = nullptr;
    EXPECT_EQ(writer.json(s), lyric_state_json(s));
    s.lyrics = first_song;
    EXPECT_EQ(writer.json(s), lyric_state_json(s));
}

// Pages start at multiples of six, and each page shows seven chords so that the first chord of the
// next page is also visible. At t = 12.0 chord 6 is active, so the page starts at 6.
TEST(ChordWindow, PagesOfSixWithOneChordOverlap) {
    const auto chords = chord_list(20);  // chord i spans [2i, 2i+2)
    struct Case {
        double t;
        std::size_t first, count, active;
    } cases[] = {
        {-5.0, 0, 7, 0},   // before the first chord: the first is active
        {0.0, 0, 7, 0},
        {11.9, 0, 7, 5},   // chord 5 active: 0-6
        {12.0, 6, 7, 6},   // chord 6 active: 6-12
        {23.0, 6, 7, 11},
        {24.0, 12, 7, 12},
        {36.5, 18, 2, 18},  // the last page is cut at the end of the list
        {500.0, 18, 2, 19},  // after the last chord: the last is active
    };
    // At 36.5 chord 18 is active; its page starts at 18, and only chords 18 and 19 are left.
    for (const Case& c : cases) {
        const ChordWindowRange w = chord_window(*chords, c.t);
        EXPECT_EQ(w.first, c.first) << "t=" << c.t;
        EXPECT_EQ(w.count, c.count) << "t=" << c.t;
        EXPECT_EQ(w.active, c.active) << "t=" << c.t;
    }
    // An empty chord list gives an empty window.
    EXPECT_EQ(chord_window({}, 1.0).count, 0u);
}

// At 12.5 the window starts at chord 6, which is also the active chord, so only entry 0 of the
// answer is flagged active. Its start is 2 * 6 = 12.
TEST(ChordWindow, ActiveFlagAndRoundedTimesInTheAnswer) {
    LyricSnapshot s;
    s.elapsed = 12.5;
    s.chords = chord_list(20);
    const QJsonArray chords = parse_object(lyric_state_json(s))["chords"].toArray();
    ASSERT_EQ(chords.size(), 7);
    for (qsizetype i = 0; i < chords.size(); ++i) {
        EXPECT_EQ(chords[i].toObject()["active"].toBool(), i == 0);
        EXPECT_EQ(chords[i].toObject()["start"].toDouble(), 2.0 * static_cast<double>(6 + i));
    }
}

// Labels go out as the router holds them: the file's own spelling (a
// transposed list is spelled by the router), and found chords are marked.
TEST(ChordLabel, SentAsSpelledAndMarkedWhenDetected) {
    // Labels go out unchanged, including odd spellings such as "E##" and lowercase "am".
    LyricSnapshot s;
    auto chords = std::make_shared<std::vector<ChordSpan>>();
    for (const char* label : {"E7/G#", "D/F#", "E##", "am", "N.C."}) chords->push_back({0.0, 0.0, label});
    s.chords = chords;
    QJsonObject answer = parse_object(lyric_state_json(s));
    const QJsonArray sent = answer["chords"].toArray();
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent[0].toObject()["label"].toString(), "E7/G#");
    EXPECT_EQ(sent[1].toObject()["label"].toString(), "D/F#");
    EXPECT_EQ(sent[2].toObject()["label"].toString(), "E##");
    EXPECT_EQ(sent[3].toObject()["label"].toString(), "am");
    // The default of true makes a missing key fail just as a true value would.
    EXPECT_FALSE(answer["chords_detected"].toBool(true));

    s.chords_detected = true;
    answer = parse_object(lyric_state_json(s));
    EXPECT_TRUE(answer["chords_detected"].toBool(false));
}

}  // namespace
}  // namespace tolvo

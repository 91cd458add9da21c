/*
 * Checks that summarize_lyrics counts the lyric and chord events of a song built in memory, keeps
 * only the first few of each, and reports where its chords came from. text_event makes one meta
 * event whose text is stored through the file, and song() uses it to lay out one track of lyric
 * lines and one of chord markers. The cases cover chords named by the file, chords found in held
 * notes, a drums-only track, a short song, a null file and a format 2 file.
 */
#include "lyrics/lyrics_summary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvo {
namespace {

// The string's bytes go in as the message payload through f, so each event is built against the
// file it is later put into.
MidiEvent text_event(ParsedMidiFile& f, std::uint32_t delta, MetaKind kind, std::uint8_t type,
                     const std::string& s) {
    MidiMessage m = MidiMessage::meta_message(kind, type);
    f.set_payload(m, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    return {delta, m};
}

// One track of lyric lines and one of chord markers, a beat apart.
std::shared_ptr<ParsedMidiFile> song(int format, int lines, int chords) {
    auto f = std::make_shared<ParsedMidiFile>();
    f->format = format;
    MidiTrack words;
    for (int i = 0; i < lines; ++i) {
        words.push_back(text_event(*f, 480, MetaKind::lyrics, 0x05, "/line " + std::to_string(i)));
    }
    MidiTrack markers;
    // Chord i takes names[i % 7], so seven chords use each name once, ending with "[Bb]".
    const char* names[] = {"C", "G", "Am", "F", "Dm", "E7", "[Bb]"};
    for (int i = 0; i < chords; ++i)
        markers.push_back(text_event(*f, 480, MetaKind::marker, 0x06, names[i % 7]));
    f->tracks = {words, markers};
    return f;
}

TEST(LyricsSummary, CountsAllAndListsTheFirstFew) {
    const LyricsSummary s = summarize_lyrics(song(1, 4, 7));
    EXPECT_EQ(s.lyric_lines, 4u);
    // Four lines are counted but only three are listed; seven chords are counted but only five are
    // listed.
    EXPECT_EQ(s.first_lines, (std::vector<std::string>{"line 0", "line 1", "line 2"}));
    EXPECT_EQ(s.chords, 7u);
    EXPECT_EQ(s.first_chords, (std::vector<std::string>{"C", "G", "Am", "F", "Dm"}));
    EXPECT_EQ(s.chords_source, "file");
}

// No chord events: the chords found in the notes, as the player shows them.
TEST(LyricsSummary, ChordsFoundInTheNotesWhenTheFileNamesNone) {
    auto f = song(1, 1, 0);
    MidiTrack notes;
    // Four triads, one per bar: C E G, A C E, F A C and G B D, which the summary is expected to
    // name C, Am, F and G.
    const int bars[][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    for (const auto& bar : bars) {
        for (const int n : bar) notes.push_back({0, MidiMessage::note_on(0, n, 90)});
        // Only the first note-off carries the 1920-tick delta, so all three notes end together and
        // the next bar's note-ons start on that same tick.
        for (int i = 0; i < 3; ++i) notes.push_back({i == 0 ? 1920u : 0u, MidiMessage::note_off(0, bar[i])});
    }
    f->tracks.push_back(notes);
    const LyricsSummary s = summarize_lyrics(f);
    EXPECT_EQ(s.chords_source, "detected");
    EXPECT_EQ(s.first_chords, (std::vector<std::string>{"C", "Am", "F", "G"}));

    // Only drums: nothing to find.
    auto drums = song(1, 1, 0);
    MidiTrack kit;
    for (int i = 0; i < 16; ++i) {
        // Every note is on channel 9, and no chords are found there even though the pattern
        // repeats sixteen times.
        kit.push_back({480, MidiMessage::note_on(9, 36 + i % 3, 100)});
        kit.push_back({60, MidiMessage::note_off(9, 36 + i % 3)});
    }
    drums->tracks.push_back(kit);
    EXPECT_EQ(summarize_lyrics(drums).chords_source, "none");
    EXPECT_TRUE(summarize_lyrics(drums).first_chords.empty());
}

TEST(LyricsSummary, ShortSongsListWhatTheyHave) {
    const LyricsSummary s = summarize_lyrics(song(1, 1, 0));
    EXPECT_EQ(s.first_lines, std::vector<std::string>{"line 0"});
    EXPECT_EQ(s.chords, 0u);
    EXPECT_TRUE(s.first_chords.empty());
    EXPECT_EQ(s.chords_source, "none");
    // A null file gives an empty summary instead of failing.
    EXPECT_EQ(summarize_lyrics(nullptr).lyric_lines, 0u);
}

TEST(LyricsSummary, FormatTwoSongWithoutLengthStillSummarised) {
    const LyricsSummary s = summarize_lyrics(song(2, 2, 2));
    EXPECT_EQ(s.lyric_lines, 2u);
    EXPECT_EQ(s.chords, 2u);
}

}  // namespace
}  // namespace tolvo

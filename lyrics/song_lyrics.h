#pragma once
// Lyric and chord data of one song, extracted once per load and then only
// read. The router publishes it whole (shared_ptr<const ...>) under its lyric
// lock, so the lyrics server never sees a half-built list.
//
// Everything here is a pure function of its arguments: callable from any
// thread, no shared state.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "midi/timed_messages.h"

namespace tolvo {

struct LyricSegment {
    double t = 0.0;
    std::string text;  // UTF-8
    int line_index = 0;
    bool join_left = false;
};

struct LyricLine {
    double t = 0.0;
    std::string text;  // UTF-8
};

struct ChordSpan {
    double start = 0.0;
    double end = 0.0;
    std::string label;
};

// A song's key: its chords are spelled in it (musical_key.h).
struct MusicalKey {
    int tonic = 0;  // pitch class 0..11
    bool minor = false;
    bool operator==(const MusicalKey& o) const { return tonic == o.tonic && minor == o.minor; }
};

// Characters of one lyric line as the browser viewer gets it. Longer karaoke
// lines are split into display lines of at most this length at extraction,
// so that no word is lost to the viewer's cut.
constexpr std::size_t CHARS_PER_LINE_IN_LYRICS = 120;

struct SongLyrics {
    std::vector<LyricSegment> segments;  // sorted by t (stable)
    std::vector<LyricLine> lines;        // sorted by t (stable)
};

// Lyric extraction from the song's timed message list (karaoke text and
// lyric events, Midisoft SysEx lines). Never throws on bad data.
SongLyrics extract_lyrics(const TimedMessageList& list);

// Chord extraction; `song_length` closes the last span. A song length that is
// not a finite number of seconds (no duration known) closes it 4 s after its
// start instead.
std::vector<ChordSpan> extract_chords(const TimedMessageList& list, double song_length);

// Chord labels moved by `semitones` and spelled in `song_key` moved by as
// much (0 gives a plain copy: the file's own spelling).
std::vector<ChordSpan> transpose_chords(const std::vector<ChordSpan>& chords, int semitones, MusicalKey song_key);

// --- Segment queries for the router's lyric API --------------------------

// The segments of line `line_index`, in stored order.
std::vector<LyricSegment> get_syllables_for_line(const std::vector<LyricSegment>& segments, int line_index);

// The last segment at or before `t` in a list sorted by time; empty when the
// list is empty or starts after `t`.
std::optional<LyricSegment> get_active_syllable_at(const std::vector<LyricSegment>& segments, double t);

// Whether a Text event belongs to the chord extraction ("XFChord:" texts);
// such a text is no lyric.
bool is_chord_text_event(std::string_view text);

// --- Chord names ---------------------------------------------------------

// Whether `text` (surrounding whitespace ignored) is a plain chord name such
// as "Am", "G7", "F#m/C#": root, optional accidental, at most one quality,
// optional slash bass, 6 characters at most, letter case ignored.
bool looks_like_chord(std::string_view text);

// A note name ("Bb", "F##") moved by `semitones`; flats stay flats, anything
// else is spelled with sharps. Text that is no note name comes back trimmed.
std::string transpose_note_name(std::string_view note, int semitones);

// A chord label ("C#m7/F#") with root and bass moved by `semitones`; the
// quality is kept as written. The root is spelled in `key_after` (the song's
// key after the transposition); the bass keeps its letter distance from the
// root, as the label wrote it ("E7/G#" +1 gives "F7/A", not "F7/Bbb"),
// unless that would need a double accidental. Unreadable labels, and every
// label at 0 semitones, come back trimmed.
std::string transpose_chord_label(std::string_view label, int semitones, MusicalKey key_after);
// The same for a label on its own: its root is taken as the key's tonic.
std::string transpose_chord_label(std::string_view label, int semitones);

}  // namespace tolvo

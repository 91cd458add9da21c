#pragma once
// The key a song's chords are spelled in: sharps or flats for the black
// keys, and for a note outside the key the spelling that lies nearest to it.
//
// Pure functions; callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lyrics/song_lyrics.h"

namespace tolvo {

// Sharps (> 0) or flats (< 0) of the key's signature, -5..+6: the key with
// six accidentals is always written F# major / D# minor, so that one song
// never shows both spellings.
int key_signature_fifths(MusicalKey key);

// "C", "F#m", "Bb", ...
std::string key_name(MusicalKey key);

MusicalKey transpose_key(MusicalKey key, int semitones);

// The key named by a Key Signature event's index (0..29, as decoded by the
// MIDI reader); none for an index that names no key.
std::optional<MusicalKey> key_from_signature_index(int index);

// The first Key Signature event of the song that names a key.
std::optional<MusicalKey> key_signature_of(const TimedMessageList& list);

// The key that best fits a chord list: chords diatonic to it, its tonic chord
// frequent and first or last. C major for an empty or unreadable list.
MusicalKey best_key_for_chords(const std::vector<ChordSpan>& chords);

// The spelling of pitch class `pc` (letter and at most one accidental)
// nearest to `key` on the circle of fifths; ties go to the flat.
std::string spell_pitch_class(int pc, MusicalKey key);

// A note name for pitch class `pc` written on `letter` ('A'..'G'), as long as
// that takes at most one accidental ("G#" for pc 8 on G); empty otherwise.
std::string spell_on_letter(int pc, char letter);

// Pitch class of a note letter in either case, -1 for anything else.
int letter_pitch_class(char c);

// The root and the kind of triad a chord label names, for key finding.
struct ChordRoot {
    int root = 0;
    enum Triad { major, minor, diminished, other } triad = major;
};
std::optional<ChordRoot> read_chord_root(std::string_view label);

}  // namespace tolvo

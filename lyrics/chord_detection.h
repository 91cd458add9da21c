#pragma once
// Chords found in the notes, for the many songs that name none: every
// channel but the drums, beat by beat, weighted by how long and how loud each
// note sounds; the lowest note gives slash chords. Beats with the same chord
// are merged; a stretch that fits no chord well (a rest, a lone melody)
// gives "N.C." when it lasts two beats or more.
//
// Pure functions; callable from any thread. The song loader runs them on a
// worker thread of their own, once per song.

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "lyrics/song_lyrics.h"
#include "midi/parsed_midi_file.h"

namespace tolvo {

// The chord qualities detection can name, with their label suffixes.
enum class ChordQuality : int {
    major,
    minor,
    dom7,
    maj7,
    min7,
    dim,
    aug,
    sus2,
    sus4,
    half_dim,
    sixth,
    count
};
inline constexpr int CHORD_QUALITY_COUNT = static_cast<int>(ChordQuality::count);
extern const std::array<const char*, CHORD_QUALITY_COUNT> CHORD_QUALITY_SUFFIX;

// The label shown for a stretch without a chord.
inline constexpr const char* NO_CHORD_LABEL = "N.C.";

struct DetectedChord {
    double start = 0.0;  // seconds
    double end = 0.0;
    int root = -1;    // pitch class; -1 for no chord
    int quality = 0;  // ChordQuality
    int bass = -1;    // pitch class of a bass other than the root, else -1
};

// The merged chords of a song, in time order, "no chord" stretches included.
// Returns early with an empty list when `cancel` becomes true.
std::vector<DetectedChord> analyse_chords(const ParsedMidiFile& file,
                                          const std::atomic<bool>* cancel = nullptr);

// "F#m7/C#": root and bass spelled in `key`, a chord tone in the bass on the
// letter its interval gives it (the third of E is G#, never Ab).
std::string detected_chord_label(const DetectedChord& chord, MusicalKey key);

struct ChordDetectionResult {
    std::vector<ChordSpan> spans;  // empty when the notes name no chord
    MusicalKey key;                // the key the labels are spelled in
};

// The whole detection: analyse, choose the key (the song's key signature,
// else the key that best fits the chords found), spell the labels.
// Leading and trailing "no chord" stretches give no span.
ChordDetectionResult detect_chords(const ParsedMidiFile& file, std::optional<MusicalKey> key_signature,
                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace tolvo

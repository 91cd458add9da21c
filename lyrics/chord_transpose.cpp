#include <cctype>
#include <string>
#include <string_view>

#include "lyrics/musical_key.h"
#include "lyrics/song_lyrics.h"

namespace tolvo {

namespace {

constexpr const char* SHARP_NAMES[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* FLAT_NAMES[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

// Labels are UTF-8 here, so only ASCII whitespace may be trimmed: the
// Latin-1 space bytes 0x85/0xA0 are continuation bytes in UTF-8.
std::string_view trim_ascii(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Pitch class of a note letter in either case, -1 for anything else.
int letter_value(char c) {
    static constexpr int A_TO_G[] = {9, 11, 0, 2, 4, 5, 7};
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up >= 'A' && up <= 'G' ? A_TO_G[up - 'A'] : -1;
}

// Splits "C#m7" into the note "C#" and the rest "m7": a letter A-G and at
// most three accidentals. Returns false when the text starts otherwise.
bool split_note(std::string_view text, std::string_view& note, std::string_view& rest) {
    if (text.empty() || letter_value(text.front()) < 0) return false;
    std::size_t n = 1;
    while (n < text.size() && n <= 3 && (text[n] == '#' || text[n] == 'b')) ++n;
    note = text.substr(0, n);
    rest = text.substr(n);
    return true;
}

constexpr const char* LETTERS = "CDEFGAB";

int mod12(long long v) { return static_cast<int>(((v % 12) + 12) % 12); }

int letter_index(char c) {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < 7; ++i) {
        if (LETTERS[i] == up) return i;
    }
    return 0;
}

// Pitch class of a note split off by split_note (letter, then "#"/"b").
int note_pitch_class(std::string_view note) {
    int pc = letter_value(note.front());
    for (const char c : note.substr(1)) pc += c == '#' ? 1 : -1;
    return mod12(pc);
}

}  // namespace

std::string transpose_note_name(std::string_view note, int semitones) {
    note = trim_ascii(note);
    if (note.empty()) return {};
    const int letter = letter_value(note.front());
    // The letter may be given in either case, but after it a lower-case "b"
    // is the flat sign, so only the first character is case-blind.
    if (letter < 0) return std::string(note);
    long long sharps = 0;
    long long flats = 0;
    for (const char c : note.substr(1)) {
        if (c == '#') {
            ++sharps;
        } else if (c == 'b') {
            ++flats;
        } else {
            return std::string(note);
        }
    }
    const long long pitch = ((letter + sharps - flats + semitones % 12) % 12 + 12) % 12;
    const bool flat_spelling = flats > 0 && sharps == 0;
    return (flat_spelling ? FLAT_NAMES : SHARP_NAMES)[pitch];
}

std::string transpose_chord_label(std::string_view label, int semitones, MusicalKey key_after) {
    label = trim_ascii(label);
    if (label.empty()) return {};
    std::string_view root;
    std::string_view quality;
    if (!split_note(label, root, quality)) return std::string(label);

    std::string_view bass;
    std::string_view bass_tail;
    const std::size_t slash = quality.find('/');
    if (slash != std::string_view::npos) {
        // "C6/9" has a slash that is no bass note; leave such labels alone.
        if (!split_note(quality.substr(slash + 1), bass, bass_tail)) return std::string(label);
        quality = quality.substr(0, slash);
    }
    // Transposes run -11..+11; a whole octave sounds the same chord, which
    // keeps the file's spelling like no transposition at all.
    if (semitones % 12 == 0) return std::string(label);

    const int root_pc = mod12(note_pitch_class(root) + semitones % 12);
    const std::string new_root = spell_pitch_class(root_pc, key_after);
    std::string out = new_root;
    out += quality;
    if (!bass.empty()) {
        // The bass keeps the letter distance the label gave it from the root:
        // the third of E7/G# stays a third (F7/A), whatever the key prefers.
        const int steps = letter_index(bass.front()) - letter_index(root.front());
        const char bass_letter = LETTERS[(letter_index(new_root.front()) + steps + 7) % 7];
        const int bass_pc = mod12(note_pitch_class(bass) + semitones % 12);
        std::string new_bass = spell_on_letter(bass_pc, bass_letter);
        if (new_bass.empty()) new_bass = spell_pitch_class(bass_pc, key_after);
        out += '/';
        out += new_bass;
        out += bass_tail;
    }
    return out;
}

std::string transpose_chord_label(std::string_view label, int semitones) {
    const auto root = read_chord_root(label);
    if (!root) return std::string(trim_ascii(label));
    const MusicalKey own{root->root, root->triad == ChordRoot::minor};
    return transpose_chord_label(label, semitones, transpose_key(own, semitones));
}

std::vector<ChordSpan> transpose_chords(const std::vector<ChordSpan>& chords, int semitones, MusicalKey song_key) {
    if (semitones % 12 == 0) return chords;  // keeps the file's own spelling, e.g. "E##"
    const MusicalKey key_after = transpose_key(song_key, semitones);
    std::vector<ChordSpan> out;
    out.reserve(chords.size());
    for (const ChordSpan& c : chords)
        out.push_back({c.start, c.end, transpose_chord_label(c.label, semitones, key_after)});
    return out;
}

}  // namespace tolvo

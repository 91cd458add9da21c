/*
 * Reads chord labels into a root and a triad kind, scores them against all 24 keys, and converts
 * between keys, key-signature indices and counts of fifths. It also spells pitch classes by
 * picking the letter nearest the key on the circle of fifths. key_name and spell_pitch_class build
 * on spell_on_letter and key_signature_fifths. best_key_for_chords chains read_chord_root,
 * chord_fit and is_tonic_chord for every candidate key. No function keeps any state.
 */
#include "lyrics/musical_key.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tolvo {

namespace {

constexpr const char* LETTERS = "CDEFGAB";
// Place of each natural letter on the circle of fifths, C = 0.
constexpr int LETTER_FIFTHS[7] = {0, 2, 4, -1, 1, 3, 5};
constexpr int LETTER_PC[7] = {0, 2, 4, 5, 7, 9, 11};

// C++ % keeps the sign of the dividend, so adding 12 before the second % maps -1 to 11 instead of
// -1.
int mod12(long long v) { return static_cast<int>(((v % 12) + 12) % 12); }

std::string_view trim_ascii(std::string_view s) {
    // Space and the ASCII controls tab through carriage return (9..13) count as whitespace.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Diatonic triads by scale degree (semitones above the tonic).
struct Degree {
    int offset;
    ChordRoot::Triad triad;
};
constexpr Degree MAJOR_DEGREES[] = {{0, ChordRoot::major},      {2, ChordRoot::minor}, {4, ChordRoot::minor},
                                    {5, ChordRoot::major},      {7, ChordRoot::major}, {9, ChordRoot::minor},
                                    {11, ChordRoot::diminished}};
// Natural minor plus the major dominant and leading-tone chord of harmonic minor.
constexpr Degree MINOR_DEGREES[] = {
    {0, ChordRoot::minor}, {2, ChordRoot::diminished}, {3, ChordRoot::major},
    {5, ChordRoot::minor}, {7, ChordRoot::minor},      {7, ChordRoot::major},
    {8, ChordRoot::major}, {10, ChordRoot::major},     {11, ChordRoot::diminished}};

double chord_fit(const ChordRoot& c, MusicalKey key) {
    const int offset = mod12(c.root - key.tonic);
    bool in_scale = false;
    const auto check = [&](const auto& degrees) {
        for (const Degree& d : degrees) {
            if (d.offset != offset) continue;
            in_scale = true;
            if (d.triad == c.triad || c.triad == ChordRoot::other) return true;
        }
        return false;
    };
    const bool diatonic = key.minor ? check(MINOR_DEGREES) : check(MAJOR_DEGREES);
    if (diatonic) return 1.0;
    return in_scale ? 0.3 : 0.0;
}

bool is_tonic_chord(const ChordRoot& c, MusicalKey key) {
    // An "other" or diminished triad is never the tonic chord, even on the tonic root.
    return c.root == key.tonic && (c.triad == (key.minor ? ChordRoot::minor : ChordRoot::major));
}

}  // namespace

int letter_pitch_class(char c) {
    // Only ASCII lowercase is folded, so any other byte falls through to -1.
    const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    for (int i = 0; i < 7; ++i) {
        if (LETTERS[i] == up) return LETTER_PC[i];
    }
    return -1;
}

int key_signature_fifths(MusicalKey key) {
    // A minor key shares the signature of the major key three semitones above it, and times 7 mod
    // 12 turns a tonic into a fifths count. D (2) gives 14 % 12 = 2 sharps. F (5) gives 35 % 12 =
    // 11, which folds to -1. F# (6) stays +6, so -6 never occurs.
    const int major_tonic = key.minor ? mod12(key.tonic + 3) : mod12(key.tonic);
    int fifths = (major_tonic * 7) % 12;
    if (fifths > 6) fifths -= 12;
    return fifths;
}

std::string key_name(MusicalKey key) { return spell_pitch_class(key.tonic, key) + (key.minor ? "m" : ""); }

MusicalKey transpose_key(MusicalKey key, int semitones) {
    // Reducing semitones first keeps the sum small, and mod12 handles negatives: tonic 0 moved by
    // -13 gives 11.
    return {mod12(static_cast<long long>(key.tonic) + semitones % 12), key.minor};
}

std::optional<MusicalKey> key_from_signature_index(int index) {
    // Indices 0..14 give major keys with fifths -7..+7, and 15..29 give minor keys in the same
    // order. Index 8 gives fifths 1 and tonic 7 (G major). Index 22 gives fifths 0, and the minor
    // tonic 0 - 3 folds to 9 (A minor).
    if (index < 0 || index >= 30) return std::nullopt;
    const bool minor = index >= 15;
    const int fifths = index % 15 - 7;
    const int major_tonic = mod12(fifths * 7);
    return MusicalKey{minor ? mod12(major_tonic - 3) : major_tonic, minor};
}

std::optional<MusicalKey> key_signature_of(const TimedMessageList& list) {
    for (const TimedMessage& item : list.items) {
        if (!item.msg.is_meta_kind(MetaKind::key_signature)) continue;
        // An event whose index names no key is skipped, and the search goes on to the next one.
        if (auto key = key_from_signature_index(item.msg.value)) return key;
    }
    return std::nullopt;
}

std::string spell_on_letter(int pc, char letter) {
    const int base = letter_pitch_class(letter);
    if (base < 0) return {};
    // acc is the distance from the natural letter, folded into -5..+6, and only -1, 0 and +1 are
    // accepted. Pitch class 8 on A gives 11, which folds to -1, so "Ab". On F it gives 3, so the
    // result is empty.
    int acc = mod12(pc - base);
    if (acc > 6) acc -= 12;
    if (acc < -1 || acc > 1) return {};
    std::string out(1, static_cast<char>(letter >= 'a' ? letter - 'a' + 'A' : letter));
    if (acc == 1) out += '#';
    if (acc == -1) out += 'b';
    return out;
}

std::string spell_pitch_class(int pc, MusicalKey key) {
    pc = mod12(pc);
    // The centre of the key's notes on the circle of fifths: a major key's
    // scale spans tonic-1 .. tonic+5; a minor key also uses its raised
    // seventh, one step further to the sharp side.
    const int centre = key_signature_fifths(key) + (key.minor ? 3 : 2);
    std::string best;
    int best_distance = 1 << 30;
    bool best_is_flat = false;
    for (int i = 0; i < 7; ++i) {
        const std::string name = spell_on_letter(pc, LETTERS[i]);
        if (name.empty()) continue;
        const int acc = name.size() == 1 ? 0 : (name[1] == '#' ? 1 : -1);
        // A spelling's place on the circle is its letter's place plus 7 per sharp. For pitch class
        // 10 in C major (centre 2), A# sits at 3 + 7 = 10, distance 8, and Bb at 5 - 7 = -2,
        // distance 4, so Bb wins.
        const int distance = std::abs(LETTER_FIFTHS[i] + 7 * acc - centre);
        const bool is_flat = acc < 0;
        // Letters are tried C to B. At an equal distance the first spelling found stays, unless a
        // flat can replace a spelling that is not flat.
        if (distance < best_distance || (distance == best_distance && is_flat && !best_is_flat)) {
            best = name;
            best_distance = distance;
            best_is_flat = is_flat;
        }
    }
    return best;
}

std::optional<ChordRoot> read_chord_root(std::string_view label) {
    label = trim_ascii(label);
    if (label.empty()) return std::nullopt;
    const int letter = letter_pitch_class(label.front());
    if (letter < 0) return std::nullopt;
    int shift = 0;
    std::size_t n = 1;
    // Up to three accidentals right after the letter are summed, +1 per # and -1 per b, so "Bbb"
    // reads as pitch class 9.
    while (n < label.size() && n <= 3 && (label[n] == '#' || label[n] == 'b')) {
        shift += label[n] == '#' ? 1 : -1;
        ++n;
    }
    std::string_view q = label.substr(n);
    // The slash bass is cut off, so only the part before it decides the triad.
    q = q.substr(0, q.find('/'));
    ChordRoot out;
    out.root = mod12(letter + shift);
    // Order matters: "maj" and "M" are tested before "m", and "m7b5" before the plain "m". So
    // "Cmaj7" counts as major, "Bm7b5" as diminished and "Am" as minor. Any other quality, such as
    // "7" or none, keeps the default major.
    if (starts_with(q, "maj") || starts_with(q, "Maj") || starts_with(q, "M")) {
        out.triad = ChordRoot::major;
    } else if (starts_with(q, "m7b5") || starts_with(q, "m7(b5)") || starts_with(q, "dim") ||
               starts_with(q, "o")) {
        out.triad = ChordRoot::diminished;
    } else if (starts_with(q, "m") || starts_with(q, "-")) {
        out.triad = ChordRoot::minor;
    } else if (starts_with(q, "aug") || starts_with(q, "+") || starts_with(q, "sus") || starts_with(q, "5") ||
               starts_with(q, "1+")) {
        out.triad = ChordRoot::other;
    }
    return out;
}

MusicalKey best_key_for_chords(const std::vector<ChordSpan>& chords) {
    std::vector<std::pair<ChordRoot, double>> read;
    read.reserve(chords.size());
    for (const ChordSpan& c : chords) {
        if (auto root = read_chord_root(c.label)) {
            // A held chord says more about the key than a passing one, but
            // one very long chord must not outvote the rest of the song.
            const double weight = 1.0 + std::clamp(c.end - c.start, 0.0, 8.0) / 4.0;
            read.emplace_back(*root, weight);
        }
    }
    MusicalKey best{0, false};
    // With no readable label every key would score 0, so C major is returned at once.
    if (read.empty()) return best;
    double best_score = -1.0;
    for (int minor = 0; minor < 2; ++minor) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            const MusicalKey key{tonic, minor == 1};
            double score = 0.0;
            for (const auto& [root, weight] : read) {
                score += weight * chord_fit(root, key);
                // A tonic chord earns half its weight on top of its fit, so a frequent tonic chord
                // lifts its key above the key's relatives.
                if (is_tonic_chord(root, key)) score += 0.5 * weight;
            }
            // Songs mostly open or close on their tonic.
            if (is_tonic_chord(read.front().first, key)) score += 2.0;
            if (is_tonic_chord(read.back().first, key)) score += 2.0;
            // Keys are tried C major through B major, then C minor through B minor. The 1e-9
            // margin keeps the earlier key on a tie, so a major key beats an equally scored minor
            // key.
            if (score > best_score + 1e-9) {
                best_score = score;
                best = key;
            }
        }
    }
    return best;
}

}  // namespace tolvo

#include "server/chord_window.h"

#include <algorithm>
#include <array>

namespace tolvo {
namespace {

constexpr std::array<const char*, 12> SHARP_NAMES{"C", "C#", "D", "D#", "E", "F",
                                                  "F#", "G", "G#", "A", "A#", "B"};
constexpr std::array<const char*, 12> FLAT_NAMES{"C", "Db", "D", "Eb", "E", "F",
                                                 "Gb", "G", "Ab", "A", "Bb", "B"};
constexpr std::size_t MAX_ACCIDENTALS = 5;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

int letter_value(char c) {
    switch (c) {
        case 'C': case 'c': return 0;
        case 'D': case 'd': return 2;
        case 'E': case 'e': return 4;
        case 'F': case 'f': return 5;
        case 'G': case 'g': return 7;
        case 'A': case 'a': return 9;
        case 'B': case 'b': return 11;
        default: return -1;
    }
}

bool is_accidental(char c) { return c == '#' || c == 'b' || c == 'c'; }

struct Note {
    int pitch_class = 0;
    bool has_sharp = false;
    std::size_t length = 0;  // characters of s the note takes
};

// A note name at the start of `s`: a letter A-G in either case and, taken
// greedily, up to five accidentals.
bool read_note(std::string_view s, Note& note) {
    if (s.empty()) return false;
    const int letter = letter_value(s[0]);
    if (letter < 0) return false;
    int shift = 0;
    std::size_t i = 1;
    note.has_sharp = false;
    while (i < s.size() && i <= MAX_ACCIDENTALS && is_accidental(s[i])) {
        if (s[i] == '#') {
            ++shift;
            note.has_sharp = true;
        } else {
            --shift;
        }
        ++i;
    }
    note.pitch_class = ((letter + shift) % 12 + 12) % 12;
    note.length = i;
    return true;
}

const char* spell(int pitch_class, bool sharps) {
    return (sharps ? SHARP_NAMES : FLAT_NAMES)[static_cast<std::size_t>(pitch_class)];
}

}  // namespace

ChordWindowRange chord_window(const std::vector<ChordSpan>& chords, double t) {
    ChordWindowRange w;
    if (chords.empty()) return w;
    const auto found = std::find_if(chords.begin(), chords.end(),
                                    [t](const ChordSpan& c) { return c.start <= t && t < c.end; });
    if (found != chords.end()) {
        w.active = static_cast<std::size_t>(found - chords.begin());
    } else {
        w.active = t < chords.front().start ? 0 : chords.size() - 1;
    }
    w.first = w.active / CHORD_PAGE_STEP * CHORD_PAGE_STEP;
    w.count = std::min(w.first + CHORD_WINDOW, chords.size()) - w.first;
    return w;
}

std::string normalize_chord_label(std::string_view label) {
    const std::string_view s = trim(label);
    Note root;
    if (!read_note(s, root)) return std::string(s);
    const bool sharps = root.has_sharp;
    std::string_view quality = s.substr(root.length);

    std::string out = spell(root.pitch_class, sharps);
    const std::size_t slash = quality.find('/');
    if (slash == std::string_view::npos) {
        out.append(quality);
        return out;
    }
    const std::string_view after = quality.substr(slash + 1);
    Note bass;
    if (!read_note(after, bass)) return std::string(s);
    out.append(quality.substr(0, slash));
    out += '/';
    out += spell(bass.pitch_class, sharps);
    out.append(after.substr(bass.length));
    return out;
}

}  // namespace tolvo

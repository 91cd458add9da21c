// GCC 12 reports a false -Wmaybe-uninitialized inside <regex>'s own NFA
// code (GCC bug 105562); silenced only for that header, which therefore
// comes first.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "lyrics/chords.h"
#include "lyrics/latin1.h"
#include "lyrics/text_encoding.h"

namespace tolvo {

// clang-format off
const std::array<const char*, 35> XF_CHORD_TYPE_MAP = {
    "",         "6",        "maj7",     "maj7(#11)", "add9",    "maj9",    "6/9",
    "aug",      "m",        "m6",       "m7",        "m7b5",    "m(add9)", "m9",
    "m7(11)",   "mMaj7",    "mMaj7(9)", "dim",       "dim7",    "7",       "7sus4",
    "7b5",      "9",        "7(#11)",   "13",        "7(b9)",   "7(b13)",  "7(#9)",
    "maj7(#5)", "7(#5)",    "1+8",      "5",         "sus4",    "1+2+5",   "cc",
};
// clang-format on

namespace {

// A Chord Name event is a Sequencer-Specific event with the Yamaha ID 43,
// then 7B 01, then cr ct bn bt.
constexpr unsigned char XF_CHORD_PREFIX[] = {0x43, 0x7B, 0x01};
constexpr unsigned char MIDISOFT_PREFIX[] = {0x00, 0x20, 0x24};
constexpr std::string_view XF_CHORD_TEXT_PREFIX = "XFChord:";
// Used to close the last chord when the song has no known length.
constexpr double LAST_CHORD_FALLBACK_LENGTH = 4.0;

struct Candidate {
    double t;
    std::string label;
};

bool starts_with_bytes(std::string_view data, const unsigned char* prefix, std::size_t n) {
    if (data.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(data[i]) != prefix[i]) return false;
    }
    return true;
}

// Binary data read as text: printable ASCII stays, everything else becomes
// a space, so chord words embedded in SysEx or sequencer data stand apart.
std::string printable_ascii(std::string_view data) {
    std::string out(data.size(), ' ');
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b >= 32 && b <= 126) out[i] = static_cast<char>(b);
    }
    return out;
}

template <typename Fn>
void for_each_word(std::string_view text, Fn&& fn) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_latin1_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_latin1_space(text[i])) ++i;
        if (i > start && !fn(text.substr(start, i - start))) return;
    }
}

void add_midisoft_words(double t, std::string_view data, std::vector<Candidate>& out) {
    const std::string text = printable_ascii(data);
    for_each_word(text, [&](std::string_view word) {
        const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        // One-letter words are too common in lyric text to be read as chords.
        if (word.size() >= 2 && first >= 'A' && first <= 'G' && looks_like_chord(word)) {
            out.push_back({t, std::string(word)});
        }
        return true;
    });
}

// "[Am] [G7]" gives each bracketed chord; otherwise a text that is nothing
// but a chord name ("F/A") is one.
void add_bracket_or_whole(double t, std::string_view latin1, std::vector<Candidate>& out) {
    // Scanned by hand rather than with std::regex: libstdc++'s matcher
    // recurses once per character of a run and overflows the stack on the
    // long marker or sequencer blobs that damaged files produce.
    std::size_t pos = 0;
    for (std::size_t open; (open = latin1.find('[', pos)) != std::string_view::npos;) {
        const std::size_t close = latin1.find(']', open + 1);
        if (close == std::string_view::npos) break;
        pos = open + 1;
        if (close == open + 1) continue;  // "[]" holds no run
        const std::string_view run = trim_latin1_space(latin1.substr(open + 1, close - open - 1));
        if (!run.empty() && looks_like_chord(run)) out.push_back({t, std::string(run)});
        pos = close + 1;
    }
    const std::string_view whole = trim_latin1_space(latin1);
    if (whole.find_first_of(" \t-") == std::string_view::npos && looks_like_chord(whole)) {
        out.push_back({t, std::string(whole)});
    }
}

void add_xf_chord_text(double t, std::string_view latin1, TextEncoding encoding, std::vector<Candidate>& out) {
    std::string_view word;
    for_each_word(latin1.substr(XF_CHORD_TEXT_PREFIX.size()), [&](std::string_view w) {
        word = w;
        return false;
    });
    // A trailing "th" is no part of the chord name: "Cmaj7th" reads "Cmaj7".
    if (word.size() >= 2 && std::tolower(static_cast<unsigned char>(word[word.size() - 2])) == 't' &&
        std::tolower(static_cast<unsigned char>(word.back())) == 'h') {
        word.remove_suffix(2);
    }
    // An empty label would show as a blank chord in the viewer's strip.
    if (!word.empty()) out.push_back({t, decode_song_text(word, encoding)});
}

void add_candidates(const TimedMessageList& list, const TimedMessage& item, TextEncoding encoding,
                    std::vector<Candidate>& out) {
    const MidiMessage& m = item.msg;
    if (m.type == MsgType::sysex) {
        const std::string_view data = list.payload(m);
        if (starts_with_bytes(data, MIDISOFT_PREFIX, 3)) add_midisoft_words(item.time, data, out);
        return;
    }
    if (!m.is_meta()) return;
    const std::string_view data = list.payload(m);
    switch (m.meta_kind) {
        case MetaKind::sequencer_specific:
            if (data.size() >= 7 && starts_with_bytes(data, XF_CHORD_PREFIX, 3)) {
                const auto byte = [&](std::size_t i) {
                    return static_cast<int>(static_cast<unsigned char>(data[i]));
                };
                if (auto label = decode_xf_chord(byte(3), byte(4), byte(5), byte(6))) {
                    out.push_back({item.time, std::move(*label)});
                }
            } else {
                add_bracket_or_whole(item.time, printable_ascii(data), out);
            }
            break;
        case MetaKind::marker:
            if (!data.empty() && data.front() != '@') add_bracket_or_whole(item.time, data, out);
            break;
        case MetaKind::text:
            if (is_chord_text_event(data)) {
                add_xf_chord_text(item.time, data, encoding, out);
            }
            break;
        default:
            break;  // lyric events and the rest never name chords
    }
}

}  // namespace

bool is_chord_text_event(std::string_view text) {
    return text.substr(0, XF_CHORD_TEXT_PREFIX.size()) == XF_CHORD_TEXT_PREFIX;
}

bool looks_like_chord(std::string_view text) {
    static const std::regex chord(
        "[A-G][b#]?"
        "(m|min|maj|dim|aug|sus|sus2|sus4|add9|6|7|9|11|13|maj7|m7|m6|m9|dim7|m7b5)?"
        "(/[A-G][b#]?)?",
        std::regex::icase | std::regex::optimize);
    text = trim_latin1_space(text);
    if (text.empty() || text.size() > 6) return false;
    return std::regex_match(text.begin(), text.end(), chord);
}

std::string decode_xf_root(int byte) {
    static constexpr const char* letters[] = {"", "C", "D", "E", "F", "G", "A", "B"};
    static constexpr const char* accidentals[] = {"bbb", "bb", "b", "", "#", "##", "###", ""};
    if (byte <= 0) return {};
    const int letter = byte & 0x0F;
    if (letter < 1 || letter > 7) return {};
    return std::string(letters[letter]) + accidentals[(byte >> 4) & 0x07];
}

std::optional<std::string> decode_xf_chord(int cr, int ct, int bn, int /*bt*/) {
    std::string label = decode_xf_root(cr);
    if (label.empty()) return std::nullopt;
    if (ct >= 0 && ct < static_cast<int>(XF_CHORD_TYPE_MAP.size())) label += XF_CHORD_TYPE_MAP[ct];
    if (bn != 127) {
        const std::string bass = decode_xf_root(bn);
        if (!bass.empty()) label += "/" + bass;
    }
    return label;
}

std::vector<ChordSpan> extract_chords(const TimedMessageList& list, double song_length) {
    std::vector<Candidate> candidates;
    const TextEncoding encoding = song_text_encoding(list);
    for (const TimedMessage& item : list.items) add_candidates(list, item, encoding, candidates);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.t < b.t; });

    // The same chord is often written twice for one moment (marker and XF
    // event); equal labels within the same millisecond count once. Sorting
    // makes equal milliseconds adjacent, so only the current group is searched.
    std::vector<Candidate> unique;
    std::size_t group_begin = 0;
    double group_ms = std::nan("");
    for (Candidate& c : candidates) {
        const double ms = std::round(c.t * 1000.0);
        if (ms != group_ms) {
            group_begin = unique.size();
            group_ms = ms;
        }
        const bool seen = std::any_of(unique.begin() + static_cast<std::ptrdiff_t>(group_begin), unique.end(),
                                      [&](const Candidate& u) { return u.label == c.label; });
        if (!seen) unique.push_back(std::move(c));
    }

    std::vector<ChordSpan> spans;
    spans.reserve(unique.size());
    for (std::size_t i = 0; i < unique.size(); ++i) {
        double end;
        if (i + 1 < unique.size()) {
            end = unique[i + 1].t;
        } else if (std::isfinite(song_length)) {
            // The song ends at its last event, so this only guards a caller
            // that passes a length from elsewhere.
            end = std::max(unique[i].t, song_length);
        } else {
            end = unique[i].t + LAST_CHORD_FALLBACK_LENGTH;
        }
        spans.push_back({unique[i].t, end, std::move(unique[i].label)});
    }
    return spans;
}

}  // namespace tolvo

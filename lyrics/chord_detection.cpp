#include "lyrics/chord_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lyrics/beat_grid.h"
#include "lyrics/musical_key.h"

namespace tolvo {

const std::array<const char*, CHORD_QUALITY_COUNT> CHORD_QUALITY_SUFFIX = {
    "", "m", "7", "maj7", "m7", "dim", "aug", "sus2", "sus4", "m7b5", "6"};

namespace {

struct Template {
    std::uint16_t mask;  // pitch classes above the root
    int tones;
    // Held against richer chords, so that a passing melody note over a
    // triad does not turn it into a seventh chord.
    float prior;
};

constexpr std::uint16_t bits(std::initializer_list<int> intervals) {
    std::uint16_t m = 0;
    for (const int i : intervals) m = static_cast<std::uint16_t>(m | (1u << i));
    return m;
}

const Template TEMPLATES[CHORD_QUALITY_COUNT] = {
    {bits({0, 4, 7}), 3, 0.00f},     {bits({0, 3, 7}), 3, 0.00f},     {bits({0, 4, 7, 10}), 4, 0.03f},
    {bits({0, 4, 7, 11}), 4, 0.04f}, {bits({0, 3, 7, 10}), 4, 0.03f}, {bits({0, 3, 6}), 3, 0.05f},
    {bits({0, 4, 8}), 3, 0.08f},     {bits({0, 2, 7}), 3, 0.06f},     {bits({0, 5, 7}), 3, 0.05f},
    {bits({0, 3, 6, 10}), 4, 0.05f}, {bits({0, 4, 7, 9}), 4, 0.05f},
};

constexpr int STATES = 12 * CHORD_QUALITY_COUNT + 1;
constexpr int NO_CHORD = STATES - 1;

// Below this summed note weight (a quarter of one full-velocity note held
// through the beat) a beat counts as silent.
constexpr float SILENCE = 0.25f;
// What "no chord" scores against the chords' cosine similarity: a beat whose
// notes match no chord at least this well is left without one.
constexpr float NO_CHORD_SCORE = 0.66f;
// A pitch class counts towards a chord only with this share of the beat.
constexpr float PRESENT_SHARE = 0.08f;
// A beat of one or two notes keeps the chord that holds them at this small
// cost per beat (so a lone melody from the start gets none), and scores a
// chord that does not hold them this much lower.
constexpr float SPARSE_KEEP_COST = 0.01f;
constexpr float SPARSE_MISFIT = 0.3f;
constexpr float BASS_IS_ROOT_BONUS = 0.08f;
constexpr float BASS_IN_CHORD_BONUS = 0.03f;
// Changing the chord costs this much: less on the first beat of a bar, where
// harmony mostly moves.
constexpr float CHANGE_COST_DOWNBEAT = 0.12f;
constexpr float CHANGE_COST_OTHER = 0.30f;
// A bass note counts when it sounds at least this share of the loudest pitch.
constexpr float BASS_SHARE = 0.25f;

int mod12(int v) { return ((v % 12) + 12) % 12; }

// The template's pitch classes on `root`.
std::uint16_t pitch_classes(int root, int quality) {
    const std::uint16_t m = TEMPLATES[quality].mask;
    return static_cast<std::uint16_t>(((m << root) | (m >> (12 - root))) & 0xFFF);
}

// Channels playing drum kits: MIDI channel 10, and any channel given a drum
// or sound-effect kit bank (GM2 120, XG 126/127).
std::array<bool, 16> drum_channels(const ParsedMidiFile& file) {
    std::array<bool, 16> drums{};
    drums[9] = true;
    for (const MidiTrack& track : file.tracks) {
        for (const MidiEvent& e : track) {
            const MidiMessage& m = e.msg;
            if (m.type == MsgType::control_change && m.control() == 0 &&
                (m.data2 == 120 || m.data2 == 126 || m.data2 == 127))
                drums[m.channel & 15] = true;
        }
    }
    return drums;
}

// Per window and pitch: how much the pitch sounds (share of the window times
// velocity / 127). Notes held across whole windows are added as ranges.
class PitchWeights {
public:
    explicit PitchWeights(const BeatGrid& grid)
        : grid_(grid), w_(grid.windows()), part_(w_ * 128, 0.0f), range_((w_ + 1) * 128, 0.0f) {}

    void add(std::uint64_t start, std::uint64_t end, int pitch, float velocity) {
        if (end <= start || w_ == 0) return;
        const std::size_t w0 = window_of(start);
        const std::size_t w1 = window_of(end - 1);
        if (w0 == w1) {
            part_[w0 * 128 + pitch] += velocity * share(w0, start, end);
            return;
        }
        part_[w0 * 128 + pitch] += velocity * share(w0, start, grid_.ticks[w0 + 1]);
        part_[w1 * 128 + pitch] += velocity * share(w1, grid_.ticks[w1], end);
        if (w1 > w0 + 1) {
            range_[(w0 + 1) * 128 + pitch] += velocity;
            range_[w1 * 128 + pitch] -= velocity;
        }
    }

    // Turns the ranges into weights; afterwards weights(w) is valid.
    void finish() {
        float running[128] = {};
        for (std::size_t w = 0; w < w_; ++w) {
            for (int p = 0; p < 128; ++p) {
                running[p] += range_[w * 128 + p];
                part_[w * 128 + p] += running[p];
            }
        }
        range_.clear();
        range_.shrink_to_fit();
    }

    const float* weights(std::size_t w) const { return &part_[w * 128]; }

private:
    std::size_t window_of(std::uint64_t tick) const {
        const auto it = std::upper_bound(grid_.ticks.begin(), grid_.ticks.end(), tick);
        const auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, it - grid_.ticks.begin() - 1));
        return std::min(i, w_ - 1);
    }
    float share(std::size_t w, std::uint64_t from, std::uint64_t to) const {
        const double len = static_cast<double>(grid_.ticks[w + 1] - grid_.ticks[w]);
        return len > 0 ? static_cast<float>(static_cast<double>(to - from) / len) : 0.0f;
    }

    const BeatGrid& grid_;
    std::size_t w_;
    std::vector<float> part_;
    std::vector<float> range_;
};

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Pairs note on and off per track and channel; a note struck again before
// its release ends there, and a note never released ends with its track.
bool collect_notes(const ParsedMidiFile& file, PitchWeights& weights, const std::atomic<bool>* cancel) {
    const std::array<bool, 16> drums = drum_channels(file);
    constexpr std::uint64_t OFF = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> on_tick(16 * 128);
    std::vector<float> on_velocity(16 * 128);
    std::size_t seen = 0;
    for (const MidiTrack& track : file.tracks) {
        std::fill(on_tick.begin(), on_tick.end(), OFF);
        std::uint64_t tick = 0;
        for (const MidiEvent& e : track) {
            tick += e.delta;
            const MidiMessage& m = e.msg;
            if (m.type != MsgType::note_on && m.type != MsgType::note_off) continue;
            if ((++seen & 0xFFF) == 0 && cancelled(cancel)) return false;
            const int ch = m.channel & 15;
            if (drums[ch]) continue;
            const int slot = ch * 128 + (m.note() & 127);
            if (on_tick[slot] != OFF) {
                weights.add(on_tick[slot], tick, m.note() & 127, on_velocity[slot]);
                on_tick[slot] = OFF;
            }
            if (m.type == MsgType::note_on && m.velocity() > 0) {
                on_tick[slot] = tick;
                on_velocity[slot] = static_cast<float>(m.velocity()) / 127.0f;
            }
        }
        for (int slot = 0; slot < 16 * 128; ++slot) {
            if (on_tick[slot] != OFF) weights.add(on_tick[slot], tick, slot & 127, on_velocity[slot]);
        }
    }
    return true;
}

struct WindowNotes {
    float chroma[12] = {};
    float total = 0.0f;
    int bass = -1;  // pitch class of the lowest note that counts
};

WindowNotes read_window(const float* pitch) {
    WindowNotes out;
    float loudest = 0.0f;
    for (int p = 0; p < 128; ++p) loudest = std::max(loudest, pitch[p]);
    for (int p = 0; p < 128; ++p) {
        if (pitch[p] <= 0.0f) continue;
        out.chroma[p % 12] += pitch[p];
        out.total += pitch[p];
        if (out.bass < 0 && pitch[p] >= BASS_SHARE * loudest) out.bass = p % 12;
    }
    return out;
}

// How well each chord (and "no chord") explains one window's notes.
void score_window(const WindowNotes& n, float* score) {
    if (n.total < SILENCE) {
        std::fill(score, score + STATES, 0.0f);
        score[NO_CHORD] = 1.0f;
        return;
    }
    // Square roots keep a doubled note (the bass on the root, a melody on
    // the third) from outweighing a chord tone played once.
    float chroma[12];
    float norm = 0.0f;
    int present = 0;
    std::uint16_t present_mask = 0;
    for (int i = 0; i < 12; ++i) {
        chroma[i] = std::sqrt(n.chroma[i]);
        norm += chroma[i] * chroma[i];
        if (n.chroma[i] >= PRESENT_SHARE * n.total) {
            ++present;
            present_mask = static_cast<std::uint16_t>(present_mask | (1u << i));
        }
    }
    norm = std::sqrt(norm);
    for (int root = 0; root < 12; ++root) {
        for (int q = 0; q < CHORD_QUALITY_COUNT; ++q) {
            const Template& t = TEMPLATES[q];
            // The template's pitch classes for this root.
            const std::uint16_t mask = pitch_classes(root, q);
            float& out = score[root * CHORD_QUALITY_COUNT + q];
            if (present < 3) {
                // Two notes make an interval, not a chord: such a beat may
                // keep a chord that holds its notes, but brings in none.
                out = (present_mask & ~mask) == 0 ? NO_CHORD_SCORE - SPARSE_KEEP_COST
                                                  : NO_CHORD_SCORE - SPARSE_MISFIT;
                continue;
            }
            float inside = 0.0f;
            for (int i = 0; i < 12; ++i) {
                if (mask & (1u << i)) inside += chroma[i];
            }
            float s = inside / (norm * std::sqrt(static_cast<float>(t.tones)));
            if (n.bass == root) {
                s += BASS_IS_ROOT_BONUS;
            } else if (n.bass >= 0 && (mask & (1u << n.bass))) {
                s += BASS_IN_CHORD_BONUS;
            }
            out = s - t.prior;
        }
    }
    score[NO_CHORD] = NO_CHORD_SCORE;
}

// The best chord sequence: window scores summed, minus the cost of every
// change (Viterbi over the chord states).
bool best_path(const BeatGrid& grid, const std::vector<WindowNotes>& notes, std::vector<int>& path,
               const std::atomic<bool>* cancel) {
    const std::size_t w_count = notes.size();
    path.assign(w_count, NO_CHORD);
    if (w_count == 0) return true;
    std::vector<float> total(STATES, 0.0f);
    std::vector<float> next(STATES);
    std::vector<float> score(STATES);
    std::vector<std::uint8_t> changed(w_count * STATES, 0);  // 1: arrived by a change
    std::vector<int> best_before(w_count, NO_CHORD);
    for (std::size_t w = 0; w < w_count; ++w) {
        if ((w & 0x3FF) == 0x3FF && cancelled(cancel)) return false;
        score_window(notes[w], score.data());
        if (w == 0) {
            total = score;
            continue;
        }
        const int best = static_cast<int>(std::max_element(total.begin(), total.end()) - total.begin());
        best_before[w] = best;
        const float via_change = total[best] - (grid.downbeat[w] ? CHANGE_COST_DOWNBEAT : CHANGE_COST_OTHER);
        for (int s = 0; s < STATES; ++s) {
            if (via_change > total[s]) {
                next[s] = via_change + score[s];
                changed[w * STATES + s] = 1;
            } else {
                next[s] = total[s] + score[s];
            }
        }
        total.swap(next);
    }
    int s = static_cast<int>(std::max_element(total.begin(), total.end()) - total.begin());
    for (std::size_t w = w_count; w-- > 0;) {
        path[w] = s;
        if (w > 0 && changed[w * STATES + s]) s = best_before[w];
    }
    return true;
}

// Csus2 and Gsus4, C6 and Am7, C+ and E+ are the same notes: the bass where
// the chord arrives tells which one the band plays.
void root_from_bass(int& root, int& quality, int bass) {
    if (bass < 0 || bass == root) return;
    const std::uint16_t notes = pitch_classes(root, quality);
    for (int q = 0; q < CHORD_QUALITY_COUNT; ++q) {
        if (pitch_classes(bass, q) == notes) {
            root = bass;
            quality = q;
            return;
        }
    }
}

// The bass of a chord stretch: a note other than the root that opens the
// stretch and holds through at least half of it (a walking bass does not).
int stretch_bass(const std::vector<WindowNotes>& notes, std::size_t from, std::size_t to, int root) {
    const int first = notes[from].bass;
    if (first < 0 || first == root) return -1;
    std::size_t held = 0;
    for (std::size_t w = from; w < to; ++w) held += notes[w].bass == first ? 1 : 0;
    return 2 * held >= to - from ? first : -1;
}

}  // namespace

std::vector<DetectedChord> analyse_chords(const ParsedMidiFile& file, const std::atomic<bool>* cancel) {
    std::vector<DetectedChord> out;
    const BeatGrid grid = build_beat_grid(file, last_tick(file));
    const std::size_t w_count = grid.windows();
    if (w_count == 0) return out;

    std::vector<WindowNotes> notes(w_count);
    {
        PitchWeights weights(grid);
        if (!collect_notes(file, weights, cancel)) return {};
        weights.finish();
        for (std::size_t w = 0; w < w_count; ++w) notes[w] = read_window(weights.weights(w));
    }
    std::vector<int> path;
    if (cancelled(cancel) || !best_path(grid, notes, path, cancel)) return {};
    // A single beat without a chord is most likely a gap between two hits of
    // one chord: the chord before it keeps sounding for the band.
    for (std::size_t w = 1; w < w_count; ++w) {
        const bool lone = path[w] == NO_CHORD && (w + 1 == w_count || path[w + 1] != NO_CHORD);
        if (lone && path[w - 1] != NO_CHORD) path[w] = path[w - 1];
    }

    for (std::size_t from = 0; from < w_count;) {
        std::size_t to = from + 1;
        while (to < w_count && path[to] == path[from]) ++to;
        DetectedChord c;
        c.start = grid.seconds[from];
        c.end = grid.seconds[to];
        if (path[from] != NO_CHORD) {
            c.root = path[from] / CHORD_QUALITY_COUNT;
            c.quality = path[from] % CHORD_QUALITY_COUNT;
            root_from_bass(c.root, c.quality, notes[from].bass);
            c.bass = stretch_bass(notes, from, to, c.root);
        }
        out.push_back(c);
        from = to;
    }
    return out;
}

std::string detected_chord_label(const DetectedChord& chord, MusicalKey key) {
    if (chord.root < 0) return NO_CHORD_LABEL;
    const int q = std::clamp(chord.quality, 0, CHORD_QUALITY_COUNT - 1);
    const std::string root = spell_pitch_class(chord.root, key);
    std::string label = root + CHORD_QUALITY_SUFFIX[q];
    if (chord.bass < 0 || chord.bass == chord.root) return label;
    const int interval = mod12(chord.bass - chord.root);
    std::string bass;
    if (TEMPLATES[q].mask & (1u << interval)) {
        // Letter steps above the root for each interval of a chord tone.
        static constexpr int STEPS[12] = {0, 1, 1, 2, 2, 3, 4, 4, 4, 5, 6, 6};
        static constexpr const char* LETTERS = "CDEFGAB";
        const int root_letter = static_cast<int>(std::string_view(LETTERS).find(root.front()));
        bass = spell_on_letter(chord.bass, LETTERS[(root_letter + STEPS[interval]) % 7]);
    }
    if (bass.empty()) bass = spell_pitch_class(chord.bass, key);
    return label + "/" + bass;
}

ChordDetectionResult detect_chords(const ParsedMidiFile& file, std::optional<MusicalKey> key_signature,
                                   const std::atomic<bool>* cancel) {
    ChordDetectionResult result;
    std::vector<DetectedChord> merged = analyse_chords(file, cancel);
    while (!merged.empty() && merged.front().root < 0) merged.erase(merged.begin());
    while (!merged.empty() && merged.back().root < 0) merged.pop_back();
    if (merged.empty()) return result;

    if (key_signature) {
        result.key = *key_signature;
    } else {
        std::vector<ChordSpan> plain;
        for (const DetectedChord& c : merged) {
            if (c.root >= 0) plain.push_back({c.start, c.end, detected_chord_label(c, MusicalKey{})});
        }
        result.key = best_key_for_chords(plain);
    }
    result.spans.reserve(merged.size());
    for (const DetectedChord& c : merged)
        result.spans.push_back({c.start, c.end, detected_chord_label(c, result.key)});
    return result;
}

}  // namespace tolvo

#pragma once
// Generated songs for the router's benchmarks: a dense grid that stresses
// the worker's timing, and a song of typical size and shape for load times.
// Header-only so the benchmark and the generator program share it.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tolvo::bench {

struct SongShape {
    double seconds = 120.0;
    int bpm = 180;
    int steps_per_beat = 8;  // 8: a 32nd-note grid
    int channels = 16;
    int cc_every = 16;       // one controller-sweep step per channel every this many grid steps
    bool lyrics = false;     // a lyric syllable on every beat
};

// 2 minutes, 16 channels, 32nd notes at 180 BPM with controller sweeps:
// about 95,000 timed events.
inline SongShape dense_shape() { return SongShape{}; }

// About 150 KB: ten channels of 16th notes at 120 BPM for 220 s, with
// lyrics, the size of a full arrangement with karaoke text.
inline SongShape typical_shape() {
    SongShape s;
    s.seconds = 220.0;
    s.bpm = 120;
    s.steps_per_beat = 4;
    s.channels = 10;
    s.cc_every = 8;
    s.lyrics = true;
    return s;
}

namespace detail {
inline void put_vlq(std::vector<std::uint8_t>& b, std::uint32_t v) {
    std::uint8_t tmp[5];
    int n = 0;
    tmp[n++] = static_cast<std::uint8_t>(v & 0x7F);
    while (v >>= 7) tmp[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n) b.push_back(tmp[--n]);
}
inline void put_be(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
    for (int s = (bytes - 1) * 8; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void chunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& data) {
    out.insert(out.end(), id, id + 4);
    put_be(out, static_cast<std::uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
}
}  // namespace detail

// Standard MIDI File bytes, format 1: a tempo (and lyric) track, then one
// track per channel.
inline std::vector<std::uint8_t> make_song(const SongShape& s) {
    using detail::put_vlq;
    const int tpb = 480;
    const int step_ticks = tpb / s.steps_per_beat;
    const int steps = static_cast<int>(s.seconds * s.bpm / 60.0 * s.steps_per_beat);

    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> head;
    detail::put_be(head, 1, 2);
    detail::put_be(head, static_cast<std::uint32_t>(1 + s.channels), 2);
    detail::put_be(head, tpb, 2);
    detail::chunk(out, "MThd", head);

    std::vector<std::uint8_t> t0{0x00, 0xFF, 0x51, 0x03};
    detail::put_be(t0, static_cast<std::uint32_t>(60000000 / s.bpm), 3);
    if (s.lyrics) {
        static const char* syllables[] = {"La ", "la ", "lu", "lu ", "/Hey ", "ho "};
        for (int beat = 0; beat * s.steps_per_beat < steps; ++beat) {
            const std::string text = syllables[beat % 6];
            put_vlq(t0, beat == 0 ? 0 : static_cast<std::uint32_t>(tpb));
            t0.insert(t0.end(), {0xFF, 0x05});
            put_vlq(t0, static_cast<std::uint32_t>(text.size()));
            t0.insert(t0.end(), text.begin(), text.end());
        }
    }
    t0.insert(t0.end(), {0x00, 0xFF, 0x2F, 0x00});
    detail::chunk(out, "MTrk", t0);

    for (int ch = 0; ch < s.channels; ++ch) {
        std::vector<std::uint8_t> t;
        const auto st = static_cast<std::uint8_t>(ch);
        t.insert(t.end(), {0x00, static_cast<std::uint8_t>(0xC0 | st), static_cast<std::uint8_t>(ch * 8)});
        t.insert(t.end(), {0x00, static_cast<std::uint8_t>(0xB0 | st), 7, 100});
        int prev_note = -1;
        std::uint32_t pending = 0;
        for (int i = 0; i < steps; ++i) {
            const int note = 36 + (ch * 5 + i * 7) % 60;
            if (prev_note >= 0) {
                put_vlq(t, pending);
                t.insert(t.end(), {static_cast<std::uint8_t>(0x80 | st), static_cast<std::uint8_t>(prev_note), 0});
                pending = 0;
            }
            put_vlq(t, pending);
            t.insert(t.end(), {static_cast<std::uint8_t>(0x90 | st), static_cast<std::uint8_t>(note), 90});
            pending = 0;
            if (s.cc_every > 0 && i % s.cc_every == ch % s.cc_every) {
                put_vlq(t, 0);
                const int control = (ch % 2) ? 11 : 1;
                t.insert(t.end(), {static_cast<std::uint8_t>(0xB0 | st), static_cast<std::uint8_t>(control),
                                   static_cast<std::uint8_t>((i / s.cc_every) % 128)});
            }
            prev_note = note;
            pending = static_cast<std::uint32_t>(step_ticks);
        }
        if (prev_note >= 0) {
            put_vlq(t, pending);
            t.insert(t.end(), {static_cast<std::uint8_t>(0x80 | st), static_cast<std::uint8_t>(prev_note), 0});
        }
        t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
        detail::chunk(out, "MTrk", t);
    }
    return out;
}

inline bool write_song(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

}  // namespace tolvo::bench

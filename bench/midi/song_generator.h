/*
 * Builds a deterministic Standard MIDI File of roughly a requested size for the benchmarks. make
 * creates a fresh generator each time, so every call starts from the same seed and the same
 * arguments always give the same bytes. build splits the byte target into budgets for a conductor
 * track, a lyric track and the instrument tracks. Each track builder appends events until its
 * buffer reaches its budget, then adds end-of-track. chunk wraps each finished track with its
 * length after the header has declared the track count.
 */
#pragma once
// Builds Standard MIDI Files of a chosen size that look like real songs: a
// conductor track with tempo changes and markers, a lyric track, and
// instrument tracks of notes with running status, controllers and pitch bends.
// Deterministic, so benchmark runs compare.

#include <cstdint>
#include <string>
#include <vector>

namespace tolvo::bench {

using Bytes = std::vector<std::uint8_t>;

class SongGenerator {
public:
    // `target_bytes` is reached to within a few hundred bytes.
    static Bytes make(std::size_t target_bytes, int instrument_tracks) {
        SongGenerator g;
        return g.build(target_bytes, instrument_tracks);
    }

private:
    // The only state, advanced by next and starting from the same value for every song.
    std::uint32_t seed_ = 12345;

    std::uint32_t next() {
        // Linear congruential step modulo 2^32; the weaker low 8 bits are dropped, so results stay
        // below 2^24.
        seed_ = seed_ * 1664525u + 1013904223u;
        return seed_ >> 8;
    }

    // Writes a MIDI variable-length quantity, 7 bits per byte, most significant group first, with
    // the high bit set on all but the last byte; for example, 1920 becomes 0x8F 0x00.
    static void vlq(Bytes& b, std::uint32_t v) {
        std::uint8_t tmp[5];
        int n = 0;
        tmp[n++] = v & 0x7F;
        while (v >>= 7) tmp[n++] = 0x80 | (v & 0x7F);
        while (n) b.push_back(tmp[--n]);
    }
    static void be32(Bytes& b, std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    }
    static void meta(Bytes& t, std::uint32_t delta, std::uint8_t type, const std::string& text) {
        vlq(t, delta);
        t.insert(t.end(), {0xFF, type});
        vlq(t, static_cast<std::uint32_t>(text.size()));
        t.insert(t.end(), text.begin(), text.end());
    }
    static void end_of_track(Bytes& t) { t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00}); }

    static void chunk(Bytes& file, const Bytes& track) {
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        be32(file, static_cast<std::uint32_t>(track.size()));
        file.insert(file.end(), track.begin(), track.end());
    }

    Bytes conductor(std::size_t budget) {
        Bytes t;
        meta(t, 0, 0x03, "Generated song");
        t.insert(t.end(), {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8, 0x00, 0xFF, 0x59, 0x02, 0x01, 0x00});
        // Size is checked only before each bar, so a track may pass its budget by one iteration.
        for (int bar = 0; t.size() < budget; ++bar) {
            // Microseconds per beat, from 400000 to 599999.
            const std::uint32_t tempo = 400000 + next() % 200000;
            // Bars are 1920 ticks apart with the first at tick 0, and every eighth bar also gets a
            // marker at the same tick.
            vlq(t, bar ? 1920 : 0);
            t.insert(t.end(), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(tempo >> 16),
                               static_cast<std::uint8_t>(tempo >> 8), static_cast<std::uint8_t>(tempo)});
            if (bar % 8 == 0) meta(t, 0, 0x06, "Part " + std::to_string(bar / 8));
        }
        end_of_track(t);
        return t;
    }

    Bytes lyrics(std::size_t budget) {
        static const char* const SYLLABLES[] = {"Hel", "lo ", "to ", "the ", "stage ", "and ", "sing", "\r"};
        Bytes t;
        meta(t, 0, 0x03, "Words");
        // One syllable every 240 ticks, cycling through the eight entries.
        for (int i = 0; t.size() < budget; ++i) meta(t, 240, 0x05, SYLLABLES[i % 8]);
        end_of_track(t);
        return t;
    }

    Bytes instrument(int channel, std::size_t budget) {
        Bytes t;
        const auto ch = static_cast<std::uint8_t>(channel & 0x0F);
        meta(t, 0, 0x03, "Instrument " + std::to_string(channel));
        t.insert(t.end(),
                 {0x00, static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>(next() % 128)});
        t.insert(t.end(), {0x00, static_cast<std::uint8_t>(0xB0 | ch), 7, 100});
        if (channel == 0) t.insert(t.end(), {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
        bool status_sent = false;
        while (t.size() < budget) {
            const std::uint32_t r = next();
            // About one event in 64 is a controller or a bend, and r % 128 == 0 picks the bend for
            // half of those.
            if (r % 64 == 0) {
                // A controller or bend now and then breaks the running status.
                vlq(t, r % 7);
                if (r % 128 == 0) {
                    t.insert(t.end(), {static_cast<std::uint8_t>(0xE0 | ch),
                                       static_cast<std::uint8_t>(r % 128), 0x40});
                } else {
                    t.insert(t.end(),
                             {static_cast<std::uint8_t>(0xB0 | ch), 11, static_cast<std::uint8_t>(r % 128)});
                }
                status_sent = false;
                continue;
            }
            const auto note = static_cast<std::uint8_t>(36 + r % 48);
            vlq(t, r % 5 == 0 ? 120 + r % 200 : r % 60);  // mostly one-byte deltas
            // The status byte is left out after a note on this channel, so the reader must apply
            // running status.
            if (!status_sent) t.push_back(static_cast<std::uint8_t>(0x90 | ch));
            t.insert(t.end(), {note, static_cast<std::uint8_t>(40 + r % 80)});
            vlq(t, r % 90);
            t.insert(t.end(), {note, 0});  // note off as velocity 0
            status_sent = true;
        }
        end_of_track(t);
        return t;
    }

    Bytes build(std::size_t target, int instruments) {
        const std::size_t conductor_budget = target / 200 + 64;
        const std::size_t lyric_budget = target / 50 + 64;
        // Bytes left after the two small tracks and the 14-byte header are split evenly, and min
        // turns a tiny target into 0 instead of wrapping. With 150 KB and 14 instruments that is
        // (153600 - 832 - 3136 - 14) / 14 = 10687.
        const std::size_t per_track = (target - std::min(target, conductor_budget + lyric_budget + 14)) /
                                      static_cast<std::size_t>(instruments);
        Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
        const int tracks = instruments + 2;
        file.insert(file.end(),
                    {static_cast<std::uint8_t>(tracks >> 8), static_cast<std::uint8_t>(tracks), 0x01, 0xE0});
        chunk(file, conductor(conductor_budget));
        chunk(file, lyrics(lyric_budget));
        // Sixteen bytes are held back from each budget so the chunk header and end-of-track stay
        // within the target.
        for (int i = 0; i < instruments; ++i) chunk(file, instrument(i, per_track > 16 ? per_track - 16 : 0));
        return file;
    }
};

}  // namespace tolvo::bench

/*
 * Estimates a song's length in seconds. The strict reader's duration pass is tried first. A
 * tolerant byte scanner takes over when the strict reader throws or returns no value for format 2.
 * The scanner walks up to the declared number of tracks and searches forward to the next "MTrk"
 * when one is out of place. It skips event bodies by their lengths with saturating arithmetic, and
 * it records each three-byte Set Tempo at its absolute tick along with the largest tick reached.
 * Both paths end in tempo_map_seconds. format_length renders the result as "mm:ss".
 */
#include "midi/song_length.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>
#include <vector>

#include "midi/file_bytes.h"
#include "midi/midi_load_error.h"
#include "midi/parsed_midi_file.h"
#include "midi/smf_reader.h"

namespace tolvo {

namespace {

inline std::uint32_t be32(const std::uint8_t* p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint16_t be16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint64_t SATURATED = std::numeric_limits<std::uint64_t>::max();

inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) noexcept {
    // Clamps instead of wrapping. For example, a = max - 1 and b = 5 give max.
    return a > SATURATED - b ? SATURATED : a + b;
}

// The scanner accepts quantities of any length, as damaged files carry them;
// values past 64 bits saturate rather than wrap into a short song.
std::uint64_t scan_vlq(const std::uint8_t* data, std::size_t size, std::size_t& pos) {
    std::uint64_t v = 0;
    for (;;) {
        if (pos >= size) throw MidiLoadError("VLQ past end");
        const std::uint8_t b = data[pos++];
        // Past max >> 7 the next shift would drop bits, so the value sticks at SATURATED. The loop
        // still consumes the remaining bytes.
        v = v > (SATURATED >> 7) ? SATURATED : (v << 7) | (b & 0x7Fu);
        if (!(b & 0x80)) return v;
    }
}

// A saturated position lies past size, which ends the caller's loops.
inline std::size_t skip(std::size_t pos, std::uint64_t n) noexcept {
    return static_cast<std::size_t>(add_saturating(pos, n));
}

}  // namespace

double midi_length_scan(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || std::memcmp(data, "MThd", 4) != 0) throw MidiLoadError("Not an SMF (no MThd)");
    // The 14 bytes are the 8-byte chunk head plus the format, track count and division words.
    if (size < 14) throw MidiLoadError("MThd header cut short by the end of the file");
    const std::uint32_t header_len = be32(data + 4);
    if (header_len < 6)
        throw MidiLoadError("MThd header too short: " + std::to_string(header_len) + " bytes");
    const std::uint16_t ntracks = be16(data + 10);
    const std::uint16_t division = be16(data + 12);
    // Unlike the strict reader, a division of 0 is also read as 480.
    const int tpb = (division & 0x8000) || division == 0 ? 480 : division;

    const std::string_view file(reinterpret_cast<const char*>(data), size);
    std::vector<TempoChange> tempos;
    std::uint64_t max_tick = 0;
    std::size_t pos = skip(8, header_len);
    if (pos > size) {
        // The same reading of a header length past the end as the loader's
        // fallback tier: the tracks start at the first "MTrk" after it.
        pos = file.find("MTrk", 14);
        if (pos == std::string_view::npos) throw MidiLoadError("MThd header runs past the end of the file");
    }
    // The header's track count bounds the scan, even when more chunks follow.
    for (unsigned t = 0; t < ntracks; ++t) {
        if (pos >= size || size - pos < 8) break;
        if (std::memcmp(data + pos, "MTrk", 4) != 0) {
            // Bytes that do not start a track are skipped up to the next "MTrk".
            const std::size_t hit = file.find("MTrk", pos);
            if (hit == std::string_view::npos || size - hit < 8) break;
            pos = hit;
        }
        // A chunk length that runs past the file is cut off at the file's end.
        const std::size_t end = std::min<std::size_t>(skip(pos + 8, be32(data + pos + 4)), size);
        pos += 8;

        std::uint64_t tick = 0;
        unsigned running = 0;
        while (pos < end) {
            // Ticks count before the event is examined, so a trailing delta with no event still
            // extends max_tick.
            tick = add_saturating(tick, scan_vlq(data, size, pos));
            if (tick > max_tick) max_tick = tick;
            // Real-time bytes between a delta and its event carry no time of
            // their own, as the fallback tier reads them.
            while (pos < end && data[pos] >= 0xF8 && data[pos] <= 0xFE) ++pos;
            if (pos >= end) break;

            unsigned status = data[pos];
            if (status >= 0x80) {
                ++pos;
                // Only channel statuses set running. Meta and SysEx leave it unchanged here,
                // unlike in the strict reader.
                if (status < 0xF0) running = status;
            } else if (running) {
                status = running;  // the byte is the first data byte
            } else {
                // A data byte with no running status is skipped one byte at a time.
                ++pos;
                continue;
            }

            if (status == 0xFF) {
                if (pos >= end) break;
                const std::uint8_t type = data[pos++];
                const std::uint64_t len = scan_vlq(data, size, pos);
                if (type == 0x51 && len == 3) {
                    // This is checked against the file size, not the chunk end, so only the end of
                    // the file is fatal.
                    if (size - pos < 3)
                        throw MidiLoadError("Set tempo event cut short by the end of the file");
                    tempos.push_back({tick, (data[pos] << 16) | (data[pos + 1] << 8) | data[pos + 2]});
                }
                pos = skip(pos, len);
                if (type == 0x2F) break;
            } else if (status == 0xF0 || status == 0xF7) {
                const std::uint64_t len = scan_vlq(data, size, pos);
                pos = skip(pos, len);
            } else if (status < 0xF0) {
                const unsigned kind = status & 0xF0;
                // 0xC0 and 0xD0 carry one data byte. Other channel messages carry two.
                pos = skip(pos, (kind == 0xC0 || kind == 0xD0) ? 1 : 2);
            } else {
                pos = skip(pos, static_cast<std::uint64_t>(system_common_data_bytes(status)));
            }
        }
        // Scanning always resumes at the chunk boundary, so an event that overran its chunk is
        // dropped.
        pos = end;
    }
    return tempo_map_seconds(tempos, max_tick, tpb);
}

double get_midi_length_bytes(const std::uint8_t* data, std::size_t size) {
    try {
        // Format 2 gives no value, and refused files throw. Both cases continue to the scanner.
        if (const std::optional<double> seconds = read_smf_duration(data, size)) return *seconds;
    } catch (const std::exception&) {
        // The scanner below reads what the strict reader refuses.
    }
    // Errors from the scanner propagate to the caller.
    return midi_length_scan(data, size);
}

double get_midi_length(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_file_bytes(path);
    return get_midi_length_bytes(bytes.data(), bytes.size());
}

double get_midi_length_smf_fallback(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_file_bytes(path);
    return midi_length_scan(bytes.data(), bytes.size());
}

std::string format_length(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return {};
    // Halves go to the even second, whatever rounding mode the FPU is in.
    const double x = *seconds;
    double whole = std::floor(x);
    const double frac = x - whole;
    // Rounds half to even. For example, 2.5 gives 2, 3.5 gives 4, and 89.5 gives 90, which prints
    // 01:30.
    if (frac > 0.5 || (frac == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    const double minutes = std::floor(whole / 60.0);
    const double secs = whole - minutes * 60.0;
    // The length is measured first, so 100 or more minutes simply print more digits.
    const int n = std::snprintf(nullptr, 0, "%02.0f:%02.0f", minutes, secs);
    std::string out(static_cast<std::size_t>(n), '\0');
    // out.size() + 1 covers the terminator, which goes into std::string's own null slot.
    std::snprintf(out.data(), out.size() + 1, "%02.0f:%02.0f", minutes, secs);
    return out;
}

}  // namespace tolvo

/*
 * Parses a Standard MIDI File held in memory with one templated parser that checks the header,
 * walks the chunks and validates each event before handing it to a sink. The sink decides what is
 * kept. BuildSink fills a ParsedMidiFile with one event vector per MTrk chunk, and DurationSink
 * keeps only tick totals and tempo changes so it can compute seconds. Every sink sees header, then
 * begin_track, the events and end_track for each track chunk, then finish. When a sink sets
 * NEEDS_COUNT, each track is parsed twice, first with a CountSink to size its vector. Any
 * malformed input throws MidiLoadError.
 */
#include "midi/smf_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "midi/file_bytes.h"
#include "midi/key_signature.h"
#include "midi/prefault.h"

namespace tolvo {

namespace {

// Being noreturn lets read_vlq end on a call to fail without a return statement after it.
[[noreturn]] void fail(const std::string& msg) { throw MidiLoadError(msg); }

inline std::uint32_t be32(const std::uint8_t* p) noexcept {
    // The caller must have four readable bytes at p. For example, 00 00 00 06 gives 6.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint16_t be16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::string hex_byte(unsigned b) {
    char buf[8];
    // Only the low byte is printed, so buf always holds "0xNN" and its terminator.
    std::snprintf(buf, sizeof buf, "0x%02X", b & 0xFFu);
    return buf;
}

// Chunk ids come from untrusted bytes; keep error texts printable.
std::string chunk_name(const std::uint8_t* p) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        // Printable ASCII 0x20..0x7E stays as it is, and other bytes become \xNN. For example, 'M'
        // 'T' 0x00 'k' prints as MT\x00k.
        if (p[i] >= 0x20 && p[i] < 0x7F) {
            out.push_back(static_cast<char>(p[i]));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", p[i]);
            out += buf;
        }
    }
    return out;
}

// Describes how one meta type is checked and kept. The length check runs only when name is
// non-null.
struct MetaRule {
    MetaKind kind;
    const char* name;   // for error texts; null when any length is fine
    int length;         // required length
    // The sequence-number rule sets this to 0, so it accepts 2 or 0 bytes. A value of -1 never
    // matches, because a length of at most 28 bits stays non-negative as an int.
    int alt_length;     // a second accepted length, or -1
    bool keep_payload;  // whether the bytes stay with the message
};

// Maps a meta type byte to its rule. Types not listed become MetaKind::raw, with the payload kept
// and no length check.
MetaRule meta_rule(std::uint8_t type) noexcept {
    // clang-format off
    switch (type) {
        case 0x00: return {MetaKind::sequence_number, "Sequence number", 2, 0, false};
        case 0x01: return {MetaKind::text, nullptr, 0, -1, true};
        case 0x02: return {MetaKind::copyright, nullptr, 0, -1, true};
        case 0x03: return {MetaKind::track_name, nullptr, 0, -1, true};
        case 0x04: return {MetaKind::instrument_name, nullptr, 0, -1, true};
        case 0x05: return {MetaKind::lyrics, nullptr, 0, -1, true};
        case 0x06: return {MetaKind::marker, nullptr, 0, -1, true};
        case 0x07: return {MetaKind::cue_marker, nullptr, 0, -1, true};
        case 0x09: return {MetaKind::device_name, nullptr, 0, -1, true};
        case 0x20: return {MetaKind::channel_prefix, "Channel prefix", 1, -1, false};
        case 0x21: return {MetaKind::midi_port, "MIDI port", 1, -1, false};
        case 0x2F: return {MetaKind::end_of_track, "End of track", 0, -1, false};
        case 0x51: return {MetaKind::set_tempo, "Set tempo", 3, -1, false};
        case 0x54: return {MetaKind::smpte_offset, "SMPTE offset", 5, -1, true};
        case 0x58: return {MetaKind::time_signature, "Time signature", 4, -1, false};
        case 0x59: return {MetaKind::key_signature, "Key signature", 2, -1, true};
        case 0x7F: return {MetaKind::sequencer_specific, nullptr, 0, -1, true};
        default: return {MetaKind::raw, nullptr, 0, -1, true};
    }
    // clang-format on
}

// Indexed by (status >> 4) - 8, so 0x8n gives note_off at 0 and 0xEn gives pitchwheel at 6.
constexpr MsgType CHANNEL_TYPES[7] = {MsgType::note_off,       MsgType::note_on,        MsgType::polytouch,
                                      MsgType::control_change, MsgType::program_change, MsgType::aftertouch,
                                      MsgType::pitchwheel};

// Receives the parsed events. BuildSink keeps them; DurationSink keeps only
// what the song length needs; CountSink counts a track's events so that
// BuildSink can give each track a vector of exactly its size (24 bytes an
// event) without copying it from a scratch buffer. All see the same checks.
class CountSink {
public:
    // Reset by begin_track, so after a track it holds that track's count. It is bumped once per
    // event callback, matching BuildSink's single push per callback. CountSink has no NEEDS_COUNT,
    // so it can only drive parse_track, never run.
    std::size_t events = 0;

    void header(int, int, std::size_t) {}
    void begin_track(std::size_t) { events = 0; }
    void channel(std::uint32_t, MsgType, std::uint8_t, std::uint8_t, std::uint8_t, std::int32_t) { ++events; }
    void meta(std::uint32_t, const MidiMessage&, const std::uint8_t*, std::size_t, bool) { ++events; }
    void sysex(std::uint32_t, const std::uint8_t*, std::size_t) { ++events; }
    void end_track() {}
    void finish() {}
};

class BuildSink {
public:
    static constexpr bool NEEDS_COUNT = true;
    std::shared_ptr<ParsedMidiFile> file = std::make_shared<ParsedMidiFile>();

    void header(int format, int tpb, std::size_t max_tracks) {
        file->format = format;
        file->ticks_per_beat = tpb;
        // max_tracks is already capped by the bytes left. For example, a header declaring 65535
        // tracks with 40 bytes remaining reserves 5.
        file->tracks.reserve(max_tracks);
    }
    void begin_track(std::size_t events) {
        file->tracks.emplace_back();
        // The pointer is taken again after each emplace_back, because a reallocation of tracks
        // would move the earlier tracks.
        track_ = &file->tracks.back();
        track_->reserve(events);
        // The counting pass applies the same checks, so the reserved size is exact and the
        // emplace_back calls below never reallocate.
        prefault_for_writing(track_->data(), events * sizeof(MidiEvent));
    }
    // Written field by field into the track: a message built on the stack and
    // copied in made the store-to-load forwarding stall on every event.
    void channel(std::uint32_t delta, MsgType type, std::uint8_t ch, std::uint8_t d1, std::uint8_t d2,
                 std::int32_t value) {
        MidiEvent& e = track_->emplace_back();
        e.delta = delta;
        e.msg.type = type;
        e.msg.channel = ch;
        e.msg.data1 = d1;
        e.msg.data2 = d2;
        e.msg.value = value;
    }
    void meta(std::uint32_t delta, MidiMessage m, const std::uint8_t* bytes, std::size_t n, bool keep) {
        // The payload is stored only for types whose rule keeps it, such as text, SMPTE offset or
        // key signature. m is a copy, so it can be changed before it is pushed.
        if (keep) file->set_payload(m, bytes, n);
        track_->push_back({delta, m});
    }
    void sysex(std::uint32_t delta, const std::uint8_t* bytes, std::size_t n) {
        MidiMessage m;
        m.type = MsgType::sysex;
        file->set_payload(m, bytes, n);
        track_->push_back({delta, m});
    }
    void end_track() {}
    // Runs once, after every track has added its payload.
    void finish() { file->payload_arena.shrink_to_fit(); }

private:
    MidiTrack* track_ = nullptr;
};

class DurationSink {
public:
    static constexpr bool NEEDS_COUNT = false;
    // Stays empty for format 2, whose tracks share no timeline.
    std::optional<double> seconds;

    // Format 2 is still validated, so that both passes refuse the same files.
    void header(int format, int tpb, std::size_t) {
        tpb_ = tpb;
        timeline_ = format != 2;
    }
    // Ticks are absolute within a track, so each track starts again from 0.
    void begin_track(std::size_t) { tick_ = 0; }
    void channel(std::uint32_t delta, MsgType, std::uint8_t, std::uint8_t, std::uint8_t, std::int32_t) {
        tick_ += delta;
    }
    void meta(std::uint32_t delta, const MidiMessage& m, const std::uint8_t*, std::size_t, bool) {
        tick_ += delta;
        // Changes are collected track by track, not sorted by tick.
        if (m.meta_kind == MetaKind::set_tempo) changes_.push_back({tick_, m.value});
    }
    void sysex(std::uint32_t delta, const std::uint8_t*, std::size_t) { tick_ += delta; }
    // The song ends at the latest track end. For example, tracks ending at 1920 and 3840 give
    // 3840.
    void end_track() { end_tick_ = std::max(end_tick_, tick_); }
    void finish() {
        if (timeline_) seconds = tempo_map_seconds(changes_, end_tick_, tpb_);
    }

private:
    int tpb_ = 480;
    bool timeline_ = true;
    std::uint64_t tick_ = 0;
    std::uint64_t end_tick_ = 0;
    std::vector<TempoChange> changes_;
};

template <class Sink>
class StrictParser {
public:
    StrictParser(const std::uint8_t* data, std::size_t size, Sink& sink, const LogSink* trace)
        : data_(data), size_(size), sink_(sink), trace_(trace && *trace ? trace : nullptr) {}

    void run() {
        // Eight bytes are needed for the chunk id and the length word.
        if (size_ < 8 || std::memcmp(data_, "MThd", 4) != 0) fail("MThd not found. Probably not a MIDI file");
        const std::uint32_t hlen = be32(data_ + 4);
        if (hlen < 6) fail("MThd chunk length must be at least 6, found " + std::to_string(hlen));
        // Together with hlen >= 6, this ensures that bytes 8..13 (format, track count, division)
        // exist. size_ >= 8 keeps the subtraction from wrapping.
        if (hlen > size_ - 8) fail("MThd chunk runs past the end of the data");
        const int format = be16(data_ + 8);
        const std::uint16_t declared_tracks = be16(data_ + 10);
        const std::uint16_t division = be16(data_ + 12);
        if (format > 2) fail("Unsupported MIDI file format " + std::to_string(format));
        // A division with bit 15 set (SMPTE time code) is read as 480 ticks per beat.
        const int tpb = (division & 0x8000) ? 480 : division;
        // Header bytes beyond the first six are skipped.
        std::size_t pos = 8 + std::size_t{hlen};
        if (trace_)
            trace("MThd format " + std::to_string(format) + ", " + std::to_string(declared_tracks) +
                  " tracks, division " + std::to_string(division));
        sink_.header(format, tpb, std::min<std::size_t>(declared_tracks, (size_ - pos) / 8));

        std::size_t track_index = 0;
        // Fewer than 8 trailing bytes end the loop without an error.
        while (size_ - pos >= 8) {
            const std::uint8_t* id = data_ + pos;
            const std::uint32_t len = be32(id + 4);
            // The loop condition guarantees size_ - pos >= 8, so this subtraction cannot wrap.
            if (len > size_ - pos - 8)
                fail("Chunk '" + chunk_name(id) + "' of " + std::to_string(len) + " bytes at byte " +
                     std::to_string(pos) + " runs past the end of the data");
            const bool is_track = std::memcmp(id, "MTrk", 4) == 0;
            if (trace_)
                trace("chunk '" + chunk_name(id) + "' at byte " + std::to_string(pos) + ", " +
                      std::to_string(len) + " bytes" + (is_track ? "" : ", skipped"));
            if (is_track) {
                std::size_t events = 0;
                // The counting pass gets no trace, so each trace line appears once. A malformed
                // track already fails during counting.
                if constexpr (Sink::NEEDS_COUNT) {
                    // A first pass over the track, still in cache for the second.
                    CountSink counter;
                    StrictParser<CountSink>(data_, size_, counter, nullptr)
                        .parse_track(id + 8, id + 8 + len, track_index);
                    events = counter.events;
                }
                sink_.begin_track(events);
                // Only MTrk chunks advance the index, so error texts number tracks from 0 and
                // ignore other chunks.
                parse_track(id + 8, id + 8 + len, track_index++);
                sink_.end_track();
            }
            // The sum is widened to size_t before adding, so a length near 2^32 cannot wrap a
            // 32-bit sum.
            pos += 8 + std::size_t{len};
        }
        sink_.finish();
    }

private:
    // Lets StrictParser<BuildSink> call the private parse_track of its StrictParser<CountSink>.
    template <class>
    friend class StrictParser;  // the counting pass

    void trace(const std::string& line) const { (*trace_)("[MIDI][TRACE] " + line); }

    // Reads 7 bits per byte, high group first, for at most four bytes, so the result is at most
    // 0x0FFFFFFF. For example, 81 00 gives 128. p is advanced past the bytes read.
    std::uint32_t read_vlq(const std::uint8_t*& p, const std::uint8_t* end) const {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p == end) fail(where(p) + "variable-length quantity runs past the end of the track");
            const std::uint8_t b = *p++;
            v = (v << 7) | (b & 0x7Fu);
            if (!(b & 0x80)) return v;
        }
        // Reached when all four bytes have the continuation bit set.
        fail(where(p) + "variable-length quantity longer than 4 bytes");
    }

    std::string where(const std::uint8_t* p) const {
        // The byte offset is counted from the start of the whole file, not the chunk.
        return "Track " + std::to_string(track_) + ", byte " + std::to_string(p - data_) + ": ";
    }

    void parse_track(const std::uint8_t* p, const std::uint8_t* end, std::size_t index) {
        track_ = index;
        // Running status never carries over from one track to the next.
        unsigned running = 0;
        while (p < end) {
            const std::uint8_t* event_start = p;
            const std::uint32_t delta = read_vlq(p, end);
            if (p == end) fail(where(p) + "event missing after delta time");
            unsigned status = *p;
            // A status byte is consumed. Under running status the data byte stays in place to be
            // read as d1.
            if (status & 0x80) {
                ++p;
            } else if (running) {
                status = running;
            } else {
                fail(where(p) + "running status without last status");
            }

            // Channel messages are 0x80..0xEF. running is only ever set here, so a running status
            // is always below 0xF0.
            if (status < 0xF0) {
                running = status;
                const unsigned kind = (status >> 4) - 8;
                // Kinds 4 (0xCn) and 5 (0xDn) carry one data byte. The rest carry two.
                const bool one = kind == 4 || kind == 5;  // program change, channel pressure
                if (end - p < (one ? 1 : 2))
                    fail(where(p) + "channel message runs past the end of the track");
                const unsigned d1 = p[0];
                const unsigned d2 = one ? 0 : p[1];
                // For one-byte messages d2 is 0, so only d1 is tested.
                if ((d1 | d2) & 0x80) fail(where(p) + "data byte must be in range 0..127");
                p += one ? 1 : 2;
                const MsgType type = CHANNEL_TYPES[kind];
                const auto ch = static_cast<std::uint8_t>(status & 0x0F);
                auto a = static_cast<std::uint8_t>(d1);
                auto b = static_cast<std::uint8_t>(d2);
                std::int32_t value = 0;
                if (kind == 6) {
                    // Pitch bend is 14 bits, low 7 in d1, centred on 0. For example, d1=0 and
                    // d2=0x40 give 0, and 7F 7F gives 8191. The data bytes are zeroed since value
                    // carries it.
                    value = static_cast<std::int32_t>((d2 << 7) | d1) - 8192;
                    a = b = 0;
                }
                if (trace_) {
                    // A message is built only for the trace line. The sink receives the fields
                    // directly.
                    MidiMessage m;
                    m.type = type;
                    m.channel = ch;
                    m.data1 = a;
                    m.data2 = b;
                    m.value = value;
                    trace_event(event_start, delta, m);
                }
                sink_.channel(delta, type, ch, a, b, value);
            } else if (status == 0xFF) {
                // Meta events leave running status as it was.
                if (p == end) fail(where(p) + "meta event type missing");
                const std::uint8_t type = *p++;
                const std::uint32_t len = read_vlq(p, end);
                if (len > static_cast<std::size_t>(end - p))
                    fail(where(p) + "meta event of " + std::to_string(len) +
                         " bytes runs past the end of the track");
                meta_event(event_start, delta, type, p, len);
                p += len;
            } else if (status == 0xF0 || status == 0xF7) {
                // Running status is cleared even when the SysEx turns out to be malformed, though
                // that throws anyway.
                running = 0;  // SysEx cancels running status
                const std::uint32_t len = read_vlq(p, end);
                if (len > static_cast<std::size_t>(end - p))
                    fail(where(p) + "SysEx of " + std::to_string(len) +
                         " bytes runs past the end of the track");
                std::size_t n = len;
                // A trailing F7 terminator is dropped from the payload, but p still skips the full
                // len. For example, 7E 7F 09 01 F7 gives n = 4.
                if (n > 0 && p[n - 1] == 0xF7) --n;
                for (std::size_t i = 0; i < n; ++i)
                    if (p[i] & 0x80) fail(where(p + i) + "data byte must be in range 0..127");
                if (trace_)
                    trace(where(event_start) + "delta " + std::to_string(delta) + " sysex " +
                          std::to_string(n) + " bytes");
                sink_.sysex(delta, p, n);
                p += len;
            } else {
                // p - 1 is the status byte, which was consumed at the top. Only F1..F6 and F8..FE
                // reach this point.
                fail(where(p - 1) + "undefined status byte " + hex_byte(status));
            }
        }
    }

    void meta_event(const std::uint8_t* at, std::uint32_t delta, std::uint8_t type, const std::uint8_t* b,
                    std::uint32_t len) {
        const MetaRule rule = meta_rule(type);
        // Named rules require the exact length or the alternate one. For example, a tempo event
        // must have 3 bytes.
        if (rule.name && static_cast<int>(len) != rule.length && static_cast<int>(len) != rule.alt_length)
            fail(where(at) + rule.name + " meta event of length " + std::to_string(len));
        MidiMessage m = MidiMessage::meta_message(rule.kind, type);
        switch (rule.kind) {
            case MetaKind::sequence_number:
                // A zero-length sequence number yields value 0.
                m.value = len == 2 ? be16(b) : 0;
                break;
            case MetaKind::channel_prefix:
            case MetaKind::midi_port:
                m.value = b[0];
                break;
            case MetaKind::set_tempo:
                // Microseconds per quarter note, big-endian over 24 bits. For example, 07 A1 20 is
                // 500000.
                m.value = static_cast<std::int32_t>((b[0] << 16) | (b[1] << 8) | b[2]);
                break;
            case MetaKind::time_signature:
                m.value = pack_time_signature(b[0], b[1], b[2], b[3]);
                break;
            case MetaKind::key_signature: {
                // The sharps/flats byte is signed. For example, 0xFD becomes -3, which is three
                // flats.
                const int sf = static_cast<std::int8_t>(b[0]);
                m.value = key_signature_index(sf, b[1]);
                if (m.value == KEY_SIGNATURE_NO_KEY && !tolerant_key_signatures())
                    fail(where(at) + "Could not decode key with " + std::to_string(sf) +
                         " flats/sharps and mode " + std::to_string(b[1]));
                break;
            }
            default:
                break;
        }
        if (trace_) trace_event(at, delta, m);
        // The sink gets the full payload, and the rule decides whether BuildSink stores it.
        sink_.meta(delta, m, b, len, rule.keep_payload);
    }

    void trace_event(const std::uint8_t* at, std::uint32_t delta, const MidiMessage& m) const {
        std::string line = where(at) + "delta " + std::to_string(delta) + " " + type_name(m.type);
        if (m.is_meta()) {
            line += " " + hex_byte(m.meta_type) + " value " + std::to_string(m.value);
        } else {
            line += " ch " + std::to_string(m.channel) + " " + std::to_string(m.data1) + " " +
                    std::to_string(m.data2) + " value " + std::to_string(m.value);
        }
        trace(line);
    }

    const std::uint8_t* data_;
    std::size_t size_;
    Sink& sink_;
    const LogSink* trace_;
    // The track index for where(), set at the start of each parse_track.
    std::size_t track_ = 0;
};

}  // namespace

std::shared_ptr<ParsedMidiFile> read_smf(const std::uint8_t* data, std::size_t size, const LogSink* trace) {
    BuildSink sink;
    StrictParser<BuildSink>(data, size, sink, trace).run();
    // The file leaves the sink by move, and any error has already thrown inside run.
    return std::move(sink.file);
}

std::shared_ptr<ParsedMidiFile> read_smf_file(const std::string& path, const LogSink* trace) {
    const std::vector<std::uint8_t> bytes = read_file_bytes(path);
    return read_smf(bytes.data(), bytes.size(), trace);
}

std::optional<double> read_smf_duration(const std::uint8_t* data, std::size_t size) {
    DurationSink sink;
    // No trace here, and DurationSink keeps no events.
    StrictParser<DurationSink>(data, size, sink, nullptr).run();
    return sink.seconds;
}

}  // namespace tolvo

// Tier 3 of the loader: a tolerant parser for files the strict reader refuses
// even after the key-signature repair. It walks the declared track lengths,
// finds tracks behind junk and foreign chunks by searching for "MTrk",
// skips stray bytes and bytes it cannot use, and keeps what it can, so that a
// damaged song still plays on stage.

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "midi/file_bytes.h"
#include "midi/midi_loader.h"
#include "midi/prefault.h"

namespace tolvo {

namespace {

inline std::uint32_t be32(const std::uint8_t* p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint16_t be16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Payloads are slices of the file. Positions here follow declared lengths, so
// a track whose last meta event overshoots its declared end can make the next
// track read the same bytes again; after one file's worth of copies the rest
// point into a single copy of the file, so the arena never exceeds twice the
// file size however the lengths are forged.
class PayloadStore {
public:
    PayloadStore(ParsedMidiFile& file, const std::uint8_t* data, std::size_t size)
        : file_(file), data_(data), size_(size) {}

    void attach(MidiMessage& m, const std::uint8_t* p, std::size_t n) {
        if (n == 0) return;
        if (mirror_ == NONE && copied_ + n <= size_) {
            file_.set_payload(m, p, n);
            copied_ += n;
            return;
        }
        if (mirror_ == NONE) {
            mirror_ = file_.payload_arena.size();
            file_.payload_arena.insert(file_.payload_arena.end(), data_, data_ + size_);
        }
        m.payload_offset = static_cast<std::uint32_t>(mirror_ + static_cast<std::size_t>(p - data_));
        m.payload_size = static_cast<std::uint32_t>(n);
    }

private:
    static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    ParsedMidiFile& file_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t copied_ = 0;
    std::size_t mirror_ = NONE;
};

class FallbackParser {
public:
    FallbackParser(const std::uint8_t* data, std::size_t size, ParsedMidiFile& file)
        : data_(data), size_(size), file_(file), payloads_(file, data, size) {}

    // Parses the track whose data start at `start` and whose declared end is
    // `end` (which may lie past the end of the file). A counting pass first
    // sizes the track's vector exactly; the track is still in cache for the
    // second pass, which is cheaper than copying from a scratch buffer.
    void parse_track(std::uint64_t start, std::uint64_t end) {
        const std::size_t count = walk<false>(start, end);
        track_ = &file_.tracks.emplace_back();
        track_->reserve(count);
        prefault_for_writing(track_->data(), count * sizeof(MidiEvent));
        walk<true>(start, end);
    }

private:
    template <bool STORE>
    std::size_t walk(std::uint64_t start, std::uint64_t end) {
        count_ = 0;
        last_is_end_ = false;
        std::uint64_t pos = start;
        unsigned running = 0;
        std::uint64_t carried = 0;
        while (pos < end) {
            const VlqRead d = read_vlq(data_, size_, static_cast<std::size_t>(pos));
            pos = d.offset;
            const std::uint64_t delta = carried + d.value;
            carried = 0;
            while (pos < end && pos < size_ && data_[pos] >= 0xF8 && data_[pos] <= 0xFE) ++pos;
            if (pos >= end) break;

            unsigned status = byte_at(pos++);
            int first_data = -1;
            if (status < 0x80) {
                if (!running) {
                    carried = delta;
                    continue;
                }
                first_data = static_cast<int>(status);
                status = running;
            } else if (status < 0xF0) {
                running = status;
            } else if (status == 0xF0 || status == 0xF7) {
                running = 0;
            }

            if (status == 0xFF) {
                if (pos >= end) break;
                const std::uint8_t type = byte_at(pos++);
                const VlqRead len = read_vlq(data_, size_, static_cast<std::size_t>(pos));
                pos = len.offset;
                const std::uint8_t* bytes = data_ + pos;
                const std::size_t avail =
                    static_cast<std::size_t>(std::min<std::uint64_t>(len.value, size_ - pos));
                pos += len.value;
                if (type == 0x2F) {
                    push<STORE>(delta, MidiMessage::meta_message(MetaKind::end_of_track, 0x2F));
                    break;
                }
                if (!meta_event<STORE>(delta, type, len.value, bytes, avail)) carried = delta;
            } else if (status == 0xF0 || status == 0xF7) {
                const VlqRead len = read_vlq(data_, size_, static_cast<std::size_t>(pos));
                pos = len.offset;
                const std::uint8_t* bytes = data_ + pos;
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len.value, size_ - pos));
                pos += len.value;
                if (n > 0 && bytes[n - 1] == 0xF7) --n;
                if (std::any_of(bytes, bytes + n, [](std::uint8_t b) { return b & 0x80; })) {
                    carried = delta;
                    continue;
                }
                MidiMessage m;
                m.type = MsgType::sysex;
                if (STORE) payloads_.attach(m, bytes, n);
                push<STORE>(delta, m);
            } else if (status > 0xF0) {
                // System common messages have no place in the message model,
                // but their data bytes must not be read as the next delta.
                pos += system_common_data_bytes(status);
                carried = delta;
            } else {
                const unsigned kind = status & 0xF0;
                const int need = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                std::uint8_t d[2] = {0, 0};
                int have = 0;
                if (first_data >= 0) d[have++] = static_cast<std::uint8_t>(first_data);
                while (have < need && pos < end) d[have++] = byte_at(pos++) & 0x7F;
                if (have < need) break;  // cut by the track end: dropped, and the track is over
                push<STORE>(delta, channel_message(status, d[0], d[1]));
            }
        }
        if (!last_is_end_) push<STORE>(0, MidiMessage::meta_message(MetaKind::end_of_track, 0x2F));
        return count_;
    }

    std::uint8_t byte_at(std::uint64_t pos) const {
        if (pos >= size_) throw MidiLoadError("Unexpected EOF at byte " + std::to_string(pos));
        return data_[pos];
    }

    template <bool STORE>
    void push(std::uint64_t delta, const MidiMessage& m) {
        ++count_;
        last_is_end_ = m.is_meta_kind(MetaKind::end_of_track);
        if constexpr (STORE) {
            // Carried deltas of many dropped events can add up past 32 bits.
            const auto d = static_cast<std::uint32_t>(std::min<std::uint64_t>(delta, 0xFFFFFFFFu));
            track_->push_back({d, m});
        }
    }

    static MidiMessage channel_message(unsigned status, std::uint8_t a, std::uint8_t b) {
        const int ch = status & 0x0F;
        switch (status & 0xF0) {
            case 0x80:
                return MidiMessage::note_off(ch, a, b);
            case 0x90:
                return MidiMessage::note_on(ch, a, b);
            case 0xA0:
                return MidiMessage::polytouch(ch, a, b);
            case 0xB0:
                return MidiMessage::control_change(ch, a, b);
            case 0xC0:
                return MidiMessage::program_change(ch, a);
            case 0xD0:
                return MidiMessage::aftertouch(ch, a);
            default:
                return MidiMessage::pitchwheel(ch, (b * 128 + a) - 8192);
        }
    }

    // Returns false when the event is cut short by the end of the file so
    // that its message cannot be formed.
    template <bool STORE>
    bool meta_event(std::uint64_t delta, std::uint8_t type, std::uint32_t declared, const std::uint8_t* b,
                    std::size_t avail) {
        MidiMessage m;
        if (type == 0x51 && declared == 3) {
            if (avail < 3) return false;
            m = MidiMessage::meta_message(MetaKind::set_tempo, type);
            m.value = (b[0] << 16) | (b[1] << 8) | b[2];
        } else if (type == 0x58 && declared == 4) {
            if (avail < 4) return false;
            m = MidiMessage::meta_message(MetaKind::time_signature, type);
            m.value = pack_time_signature(b[0], b[1], b[2], b[3]);
        } else if (type == 0x03 || type == 0x06) {
            m = MidiMessage::meta_message(type == 0x03 ? MetaKind::track_name : MetaKind::marker, type);
            if (STORE) payloads_.attach(m, b, avail);
        } else {
            // Key signatures, lyrics, other texts and odd lengths stay raw:
            // this tier names only what playback and chord display need.
            m = MidiMessage::meta_message(MetaKind::raw, type);
            if (STORE) payloads_.attach(m, b, avail);
        }
        push<STORE>(delta, m);
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    ParsedMidiFile& file_;
    PayloadStore payloads_;
    MidiTrack* track_ = nullptr;
    std::size_t count_ = 0;
    bool last_is_end_ = false;
};

}  // namespace

std::shared_ptr<ParsedMidiFile> load_smf_fallback_v3_bytes(const std::uint8_t* data, std::size_t size,
                                                           const std::string& label, const LogSink& log) {
    log_to(log, "[MIDI][FALLBACK] clean parser v3 ACTIVE -> " + label);
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0)
        throw MidiLoadError("Not a Standard MIDI File (missing MThd)");
    const std::uint32_t header_len = be32(data + 4);
    if (header_len < 6) throw MidiLoadError("Bad MThd length");
    const int format = be16(data + 8);
    const std::uint16_t declared_tracks = be16(data + 10);
    const std::uint16_t division = be16(data + 12);

    auto file = std::make_shared<ParsedMidiFile>();
    // A format word above 2 is damage; reading the tracks side by side, as
    // format 1 does, plays whatever they hold.
    file->format = format <= 2 ? format : 1;
    file->ticks_per_beat = (division & 0x8000) ? 480 : division;
    file->tracks.reserve(std::min<std::size_t>(declared_tracks, size / 8));

    FallbackParser parser(data, size, *file);
    const std::string_view haystack(reinterpret_cast<const char*>(data), size);
    std::uint64_t pos = 8 + std::uint64_t{header_len};
    if (pos > size) {
        // A header length past the end of the file is damage, not a song
        // without tracks: the tracks start at the first "MTrk" after the
        // standard header fields.
        const std::size_t found = haystack.find("MTrk", 14);
        if (found == std::string_view::npos) throw MidiLoadError("Bad MThd length");
        pos = found;
    }
    while (file->tracks.size() < declared_tracks && pos + 8 <= size) {
        if (std::memcmp(data + pos, "MTrk", 4) != 0) {
            const std::size_t found = haystack.find("MTrk", static_cast<std::size_t>(pos + 1));
            if (found == std::string_view::npos || size - found < 8) break;
            pos = found;
        }
        const std::uint64_t end = pos + 8 + be32(data + pos + 4);
        parser.parse_track(pos + 8, end);
        pos = end;
    }
    file->payload_arena.shrink_to_fit();
    return file;
}

std::shared_ptr<ParsedMidiFile> load_smf_fallback_v3(const std::string& path, const LogSink& log) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = read_file_bytes(path);
    } catch (const MidiLoadError&) {
        log_to(log, "[MIDI][FALLBACK] clean parser v3 ACTIVE -> " + path);
        throw;
    }
    return load_smf_fallback_v3_bytes(bytes.data(), bytes.size(), path, log);
}

}  // namespace tolvo

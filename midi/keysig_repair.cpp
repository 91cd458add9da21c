// Tier 2 of the loader: drop key signatures of a length other than 2, which
// the strict reader cannot accept, and give it the repaired image.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "midi/file_bytes.h"
#include "midi/midi_loader.h"
#include "midi/smf_reader.h"

namespace tolvo {

namespace {

// Reads a 32-bit big-endian chunk length.
inline std::uint32_t be32(const std::uint8_t* p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

}  // namespace

// Copies the track event by event into out.bytes, always writing a status byte. A channel event
// cut short by the end of the data is not written, and the walk ends there.
SanitizedTrack sanitize_key_signature_meta_events(const std::uint8_t* data, std::size_t size) {
    SanitizedTrack out;
    // Expanding running status makes a 2-byte event 3 bytes at most.
    out.bytes.reserve(size + size / 2);
    std::vector<std::uint8_t>& w = out.bytes;
    std::size_t pos = 0;
    unsigned running = 0;
    // Delta ticks owed by dropped events and stray bytes, added to the next event written. A
    // dropped FF 59 at delta 10 before a note at delta 5 gives the note delta 15.
    std::uint64_t carried = 0;

    while (pos < size) {
        const VlqRead d = read_vlq(data, size, pos);
        pos = d.offset;
        const std::uint64_t delta = carried + d.value;
        carried = 0;
        // A delta with no event after it ends the track.
        if (pos >= size) break;

        unsigned status = data[pos];
        if (status < 0x80) {
            if (!running) {
                // A stray data byte: skip it, its time goes to the next event.
                ++pos;
                carried = delta;
                continue;
            }
            status = running;  // the byte stays as the first data byte
        } else {
            ++pos;
            // Only channel statuses set running status; meta and sysex events leave it as it was.
            if (status < 0xF0) running = status;
        }

        if (status == 0xFF) {
            if (pos >= size) break;
            const std::uint8_t type = data[pos++];
            const VlqRead len = read_vlq(data, size, pos);
            pos = len.offset;
            // The copy stops at the end of the data when the declared length runs past it.
            const std::size_t take = std::min<std::size_t>(len.value, size - pos);
            // Only the length decides: a two-byte key signature is kept even when it names no key.
            if (type == 0x59 && len.value != 2) {
                ++out.removed;
                carried = delta;
            } else {
                append_vlq(w, delta);
                w.push_back(0xFF);
                w.push_back(type);
                append_vlq(w, len.value);
                w.insert(w.end(), data + pos, data + pos + take);
            }
            // Skips by the declared length, so a length past the end of the data ends the loop.
            pos += len.value;
        } else if (status == 0xF0 || status == 0xF7) {
            const VlqRead len = read_vlq(data, size, pos);
            pos = len.offset;
            const std::size_t take = std::min<std::size_t>(len.value, size - pos);
            append_vlq(w, delta);
            w.push_back(static_cast<std::uint8_t>(status));
            append_vlq(w, len.value);
            w.insert(w.end(), data + pos, data + pos + take);
            pos += len.value;
        } else {
            const unsigned kind = status & 0xF0;
            // One data byte for 0xC0 and 0xD0 statuses, two for the others.
            const std::size_t n = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (size - pos < n) break;
            append_vlq(w, delta);
            w.push_back(static_cast<std::uint8_t>(status));
            w.insert(w.end(), data + pos, data + pos + n);
            pos += n;
        }
    }
    return out;
}

SanitizedTrack sanitize_key_signature_meta_events(const std::vector<std::uint8_t>& track) {
    return sanitize_key_signature_meta_events(track.data(), track.size());
}

// Rebuilds the file with every track sanitized and the header copied as it is, then hands the
// image to the strict reader.
MidiLoadResult try_reader_with_sanitize_bytes(const std::uint8_t* data, std::size_t size, bool debug,
                                              const LogSink& trace) {
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0)
        throw MidiLoadError("Not a Standard MIDI File (missing MThd)");
    // The header length counts from after the 8-byte tag and length, so a length of 6 puts the
    // first track at offset 14.
    const std::uint64_t header_end = 8 + std::uint64_t{be32(data + 4)};
    if (header_end > size) throw MidiLoadError("MThd chunk runs past the end of the data");

    std::vector<std::uint8_t> image(data, data + header_end);
    image.reserve(size + size / 2);
    int removed = 0;
    std::uint64_t pos = header_end;
    // A foreign chunk, or a track whose declared length falls short, leaves
    // the walk off a chunk boundary; it picks up at the next "MTrk" as the
    // fallback tier does, so the repaired image keeps every later track.
    const std::string_view haystack(reinterpret_cast<const char*>(data), size);
    while (size - pos >= 8) {
        if (std::memcmp(data + pos, "MTrk", 4) != 0) {
            const std::size_t found = haystack.find("MTrk", static_cast<std::size_t>(pos + 1));
            if (found == std::string_view::npos || size - found < 8) break;
            pos = found;
        }
        const std::uint32_t declared = be32(data + pos + 4);
        const std::uint64_t start = pos + 8;
        // A declared length beyond the data is cut to what is left.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(declared, size - start));
        SanitizedTrack t = sanitize_key_signature_meta_events(data + start, take);
        removed += t.removed;
        image.insert(image.end(), {'M', 'T', 'r', 'k'});
        // Each rewritten track gets the length of its new bytes, which can differ from the
        // declared one once running status is expanded or events are dropped.
        put_be32(image, static_cast<std::uint32_t>(t.bytes.size()));
        image.insert(image.end(), t.bytes.begin(), t.bytes.end());
        // Advances by the declared length, not by the bytes read, so a track that claimed more
        // than was left ends the walk.
        pos = start + declared;
        if (pos > size) break;
    }
    // The tier counts as failed whenever no track lost an event, even if the image would read.
    if (removed == 0) throw MidiLoadError("no malformed key signature events to remove");

    MidiLoadResult r;
    // The parse trace goes to the sink only in debug mode.
    r.mid = read_smf(image.data(), image.size(), debug ? &trace : nullptr);
    r.used_sanitize = true;
    r.sanitize_removed_keysig_events = removed;
    return r;
}

MidiLoadResult try_reader_with_sanitize(const std::string& path, bool debug) {
    const std::vector<std::uint8_t> bytes = read_file_bytes(path);
    return try_reader_with_sanitize_bytes(bytes.data(), bytes.size(), debug, process_log_sink());
}

}  // namespace tolvo

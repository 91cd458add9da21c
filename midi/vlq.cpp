/*
 * Reads and writes MIDI variable-length quantities. Reading shifts in seven bits per byte until a
 * byte without bit 7, or four bytes. Writing collects the groups least significant first in a
 * small buffer and emits them in reverse.
 */
#include "midi/vlq.h"

#include "midi/midi_load_error.h"

namespace tolvo {

VlqRead read_vlq(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (offset >= size) throw MidiLoadError("Unexpected EOF while reading VLQ");
        const std::uint8_t b = data[offset++];
        value = (value << 7) | (b & 0x7Fu);
        if (!(b & 0x80)) break;
    }
    return {value, offset};
}

VlqRead read_vlq(const std::vector<std::uint8_t>& buffer, std::size_t offset) {
    return read_vlq(buffer.data(), buffer.size(), offset);
}

void append_vlq(std::vector<std::uint8_t>& out, std::uint64_t value) {
    std::uint8_t tmp[10];
    int n = 0;
    // Example: 200 gives 0x48, then 0x81 with bit 7 set, and is emitted as 0x81 0x48.
    tmp[n++] = static_cast<std::uint8_t>(value & 0x7F);
    while (value >>= 7) tmp[n++] = static_cast<std::uint8_t>(0x80 | (value & 0x7F));
    while (n > 0) out.push_back(tmp[--n]);
}

std::vector<std::uint8_t> write_vlq(std::int64_t value) {
    std::vector<std::uint8_t> out;
    append_vlq(out, value < 0 ? 0 : static_cast<std::uint64_t>(value));
    return out;
}

}  // namespace tolvo

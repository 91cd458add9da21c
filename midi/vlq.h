#pragma once
// Variable-length quantities as Standard MIDI Files store them: 7 bits per
// byte, most significant group first, bit 7 set on every byte but the last.
// Thread use: pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvo {

struct VlqRead {
    std::uint32_t value = 0;
    std::size_t offset = 0;  // position just after the bytes consumed
};

// Reads at most four bytes from `offset`. After four bytes that all have bit 7
// set it stops with the 28-bit value so far, so a run of continuation bytes
// can never grow the number past what a delta or length can hold.
// Throws MidiLoadError("Unexpected EOF while reading VLQ") at the end of data.
VlqRead read_vlq(const std::uint8_t* data, std::size_t size, std::size_t offset);
VlqRead read_vlq(const std::vector<std::uint8_t>& buffer, std::size_t offset);

// Shortest encoding; negative values are written as 0.
std::vector<std::uint8_t> write_vlq(std::int64_t value);
void append_vlq(std::vector<std::uint8_t>& out, std::uint64_t value);

}  // namespace tolvo

/*
 * Tests read_vlq and write_vlq, the MIDI variable-length quantity codec. Each byte carries 7 bits
 * of the value, and the top bit marks that another byte follows. The reader's cases check both the
 * decoded value and the offset just past the number, and check that a cut-off number throws the
 * loader's exact message. The writer's cases check the shortest encoding, that negative input is
 * written as 0, and that write followed by read returns the same value.
 */
#include "midi/vlq.h"

#include <gtest/gtest.h>

#include <vector>

#include "midi/midi_load_error.h"

namespace tolvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// offset is where reading starts; new_offset is the index just past the last byte read.
struct ReadCase {
    Bytes bytes;
    std::size_t offset;
    std::uint32_t value;
    std::size_t new_offset;
};

class ReadVlq : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadVlq, ValueAndNewOffset) {
    const ReadCase& c = GetParam();
    const VlqRead r = read_vlq(c.bytes, c.offset);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.offset, c.new_offset);
}

// 81 00 is 1 × 128 = 128, and FF 7F is 127 × 128 + 127 = 16383. The case that starts at offset 1
// skips the 0x90 before the number and stops at index 3. In the last case, 81 80 80 80 decodes as
// 1 × 128³ = 2097152, and reading stops after four bytes even though the fourth still has its
// continuation bit set.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadVlq,
    ::testing::Values(ReadCase{{0x00}, 0, 0, 1}, ReadCase{{0x7F}, 0, 127, 1},
                      ReadCase{{0x81, 0x00}, 0, 128, 2}, ReadCase{{0xFF, 0x7F}, 0, 16383, 2},
                      ReadCase{{0x81, 0x80, 0x00}, 0, 16384, 3},
                      ReadCase{{0x90, 0x81, 0x00, 0x40}, 1, 128, 3},
                      ReadCase{{0xFF, 0xFF, 0xFF, 0x7F}, 0, 0x0FFFFFFF, 4},
                      // Four continuation bytes end the number; 05 is whatever comes next.
                      ReadCase{{0x81, 0x80, 0x80, 0x80, 0x05}, 0, 2097152, 4}));

// The input may be empty, may end in the middle of a number or may end after three continuation
// bytes; all three must give the same exact text.
TEST(ReadVlq, EndOfDataFailsWithTheLoaderText) {
    const std::vector<Bytes> cut = {{}, {0x81}, {0xFF, 0xFF, 0xFF}};
    for (const Bytes& b : cut) {
        try {
            read_vlq(b, 0);
            ADD_FAILURE() << "no error for " << b.size() << " bytes";
        } catch (const MidiLoadError& e) {
            EXPECT_STREQ(e.what(), "Unexpected EOF while reading VLQ");
        }
    }
    // An offset at or beyond the end of the data throws; the offset is not clamped.
    EXPECT_THROW(read_vlq(Bytes{0x00}, 1), MidiLoadError);
    EXPECT_THROW(read_vlq(Bytes{0x00}, 99), MidiLoadError);
}

// write_vlq takes a signed 64-bit value, and any negative input is written as the single byte 00.
TEST(WriteVlq, ShortestFormAndNegativeAsZero) {
    const std::vector<std::pair<std::int64_t, Bytes>> cases = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {-1, {0x00}},
        {-100000, {0x00}},
    };
    for (const auto& [value, bytes] : cases) EXPECT_EQ(write_vlq(value), bytes) << value;
}

// 0x0FFFFFFE is the largest value tried here, and it still needs only four bytes.
TEST(WriteVlq, RoundTripsThroughRead) {
    for (std::uint32_t v : {1u, 200u, 8191u, 2097151u, 2097152u, 0x0FFFFFFEu}) {
        const Bytes b = write_vlq(v);
        const VlqRead r = read_vlq(b, 0);
        EXPECT_EQ(r.value, v);
        EXPECT_EQ(r.offset, b.size());
    }
}

}  // namespace
}  // namespace tolvo

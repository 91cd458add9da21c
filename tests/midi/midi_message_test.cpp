/*
 * Checks the short channel-message codec. Every status kind is decoded and re-encoded byte for
 * byte. The 14-bit pitch-wheel value is checked at centre, top and bottom, and malformed or
 * non-channel input is rejected.
 */
#include "midi/midi_message.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvo {
namespace {

struct WireCase {
    std::vector<std::uint8_t> bytes;
    MsgType type;
    // The low nibble of the status byte, so 0x9F gives channel 15.
    int channel;
};

class WireRoundTrip : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireRoundTrip, DecodesAndEncodesTheSameBytes) {
    const WireCase& c = GetParam();
    MidiMessage m;
    ASSERT_TRUE(decode_channel_message(c.bytes.data(), c.bytes.size(), m));
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.channel, c.channel);
    // Three bytes fit the longest channel message; program change and aftertouch encode to two,
    // and the size check catches any extra byte.
    std::uint8_t out[3] = {};
    const std::size_t n = encode_short_message(m, out);
    ASSERT_EQ(n, c.bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    ChannelMessages, WireRoundTrip,
    ::testing::Values(WireCase{{0x80, 60, 0}, MsgType::note_off, 0},
                      WireCase{{0x9F, 127, 1}, MsgType::note_on, 15},
                      WireCase{{0xA3, 10, 20}, MsgType::polytouch, 3},
                      WireCase{{0xB9, 7, 100}, MsgType::control_change, 9},
                      WireCase{{0xC2, 40}, MsgType::program_change, 2},
                      WireCase{{0xD0, 33}, MsgType::aftertouch, 0},
                      WireCase{{0xE1, 0x00, 0x40}, MsgType::pitchwheel, 1},
                      WireCase{{0xE1, 0x7F, 0x7F}, MsgType::pitchwheel, 1}));

// The value is LSB + (MSB << 7) − 8192: 0x00 + 0x40·128 = 8192 gives 0, 0x7F7F = 16383 gives 8191,
// and 0 gives −8192.
TEST(PitchWheel, LsbMsbGiveSignedValue) {
    const std::uint8_t centre[] = {0xE0, 0x00, 0x40};
    const std::uint8_t top[] = {0xE0, 0x7F, 0x7F};
    const std::uint8_t bottom[] = {0xE0, 0x00, 0x00};
    MidiMessage m;
    ASSERT_TRUE(decode_channel_message(centre, 3, m));
    EXPECT_EQ(m.pitch(), 0);
    ASSERT_TRUE(decode_channel_message(top, 3, m));
    EXPECT_EQ(m.pitch(), 8191);
    ASSERT_TRUE(decode_channel_message(bottom, 3, m));
    EXPECT_EQ(m.pitch(), -8192);
}

// Decoding fails on too few bytes, a data byte with its top bit set, a system status, a data byte
// with no status (there is no running status here), and a null pointer with length 0.
TEST(DecodeChannelMessage, RejectsIncompleteAndNonChannelBytes) {
    const std::uint8_t short_note[] = {0x90, 60};
    const std::uint8_t data_with_high_bit[] = {0x90, 0x90, 10};
    const std::uint8_t sysex[] = {0xF0, 0x7E, 0xF7};
    const std::uint8_t running[] = {0x40, 0x40};
    MidiMessage m;
    EXPECT_FALSE(decode_channel_message(short_note, 2, m));
    EXPECT_FALSE(decode_channel_message(data_with_high_bit, 3, m));
    EXPECT_FALSE(decode_channel_message(sysex, 3, m));
    EXPECT_FALSE(decode_channel_message(running, 2, m));
    EXPECT_FALSE(decode_channel_message(nullptr, 0, m));
}

}  // namespace
}  // namespace tolvo

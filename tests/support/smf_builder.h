#pragma once
// Builds Standard MIDI File bytes in tests, so fixtures stay small and show
// exactly the bytes under test.
//
//   SmfBytes f = SmfBuilder(1, 480)
//       .track({0x00, 0x90, 60, 100,  0x83, 0x60, 0x80, 60, 0,  0x00, 0xFF, 0x2F, 0x00})
//       .bytes();

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tolvo::test {

using Bytes = std::vector<std::uint8_t>;

inline void put_be32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void put_be16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
inline Bytes vlq(std::uint32_t v) {
    Bytes out{static_cast<std::uint8_t>(v & 0x7F)};
    while (v >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    return out;
}

class SmfBuilder {
public:
    SmfBuilder(std::uint16_t format, std::uint16_t division, int declared_tracks = -1)
        : format_(format), division_(division), declared_(declared_tracks) {}

    // A track chunk whose declared length matches its data, unless
    // `declared_length` says otherwise.
    SmfBuilder& track(const Bytes& data, long declared_length = -1) {
        Bytes chunk{'M', 'T', 'r', 'k'};
        put_be32(chunk, static_cast<std::uint32_t>(declared_length < 0 ? data.size() : declared_length));
        chunk.insert(chunk.end(), data.begin(), data.end());
        chunks_.push_back(chunk);
        ++tracks_;
        return *this;
    }
    // Any chunk or raw bytes between tracks.
    SmfBuilder& raw(const Bytes& data) {
        chunks_.push_back(data);
        return *this;
    }
    Bytes bytes() const {
        Bytes b{'M', 'T', 'h', 'd'};
        put_be32(b, 6);
        put_be16(b, format_);
        put_be16(b, static_cast<std::uint16_t>(declared_ < 0 ? tracks_ : declared_));
        put_be16(b, division_);
        for (const Bytes& c : chunks_) b.insert(b.end(), c.begin(), c.end());
        return b;
    }

private:
    std::uint16_t format_;
    std::uint16_t division_;
    int declared_;
    int tracks_ = 0;
    std::vector<Bytes> chunks_;
};

// Concatenates byte pieces: cat({0x00, 0x90}, vlq(200), {...}).
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace tolvo::test

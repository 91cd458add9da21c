#pragma once
// MIDI text events carry one byte per character; the loader keeps those bytes
// as they are and everything shown to users or browsers is UTF-8.

#include <string>
#include <string_view>

namespace tolvo {

inline std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// Whitespace as Unicode counts it within Latin-1: the ASCII controls
// TAB..CR, the space, NEL (0x85) and the no-break space (0xA0).
inline bool is_latin1_space(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x09 && b <= 0x0D) || b == 0x20 || b == 0x85 || b == 0xA0;
}

inline std::string_view trim_latin1_space(std::string_view s) noexcept {
    while (!s.empty() && is_latin1_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_latin1_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace tolvo

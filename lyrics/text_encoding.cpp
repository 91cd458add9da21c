/*
 * Decides whether a song's text and lyric events are UTF-8 or Latin-1, converts them to UTF-8, and
 * measures and cuts UTF-8 strings by code point. song_text_encoding runs scan_utf8 over every text
 * payload, scan_utf8 runs utf8_sequence on each non-ASCII byte, and decode_song_text applies the
 * verdict.
 */
#include "lyrics/text_encoding.h"

#include <cstdint>

#include "lyrics/latin1.h"

namespace tolvo {

// Returns the length of the well-formed multi-byte sequence at i, with its code point in cp, or 0
// otherwise; i must lie inside s. Lead bytes 0xC0, 0xC1 and 0xF5..0xFF are refused outright, which
// rules out overlong two-byte forms.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::uint32_t& cp) noexcept {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    std::size_t n;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // i < s.size() keeps the subtraction from wrapping, and a truncated sequence is refused before
    // any byte past the end is read.
    if (s.size() - i < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong three- and four-byte forms, values past U+10FFFF and UTF-16 surrogates are refused.
    // E0 80 80, for example, decodes to 0 and is rejected.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

Utf8Scan scan_utf8(std::string_view s) noexcept {
    Utf8Scan out;
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t n = utf8_sequence(s, i, cp);
        if (n == 0) {
            out.valid = false;
            return out;
        }
        out.multibyte = true;
        i += n;
    }
    return out;
}

TextEncoding song_text_encoding(const TimedMessageList& list) {
    bool multibyte = false;
    for (const TimedMessage& item : list.items) {
        const MidiMessage& m = item.msg;
        if (!m.is_meta_kind(MetaKind::text) && !m.is_meta_kind(MetaKind::lyrics)) continue;
        const Utf8Scan scan = scan_utf8(list.payload(m));
        // One byte that cannot be UTF-8 makes the whole song Latin-1, so a
        // song never mixes the two readings.
        if (!scan.valid) return TextEncoding::latin1;
        multibyte = multibyte || scan.multibyte;
    }
    // Only a song with at least one valid multi-byte sequence and no invalid bytes reads as UTF-8;
    // pure ASCII text reads as Latin-1.
    return multibyte ? TextEncoding::utf8 : TextEncoding::latin1;
}

std::string decode_song_text(std::string_view bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::utf8) return std::string(bytes);
    return latin1_to_utf8(bytes);
}

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    // Every byte that is not a continuation byte (10xxxxxx) starts a character, so "é" (2 bytes)
    // counts as 1.
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string_view utf8_prefix(std::string_view s, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Cuts just before the lead byte of character number chars + 1, so a character is
            // never split. "aéb" with chars 2 gives "aé" (3 bytes), and chars 0 gives an empty
            // view.
            if (seen == chars) return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

}  // namespace tolvo

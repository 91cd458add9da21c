#pragma once
// Which encoding a song's texts are in. MIDI text events carry bytes with no
// stated encoding: older files are Latin-1, many karaoke files made since are
// UTF-8. A song whose lyric text is valid UTF-8 and has at least one
// multi-byte sequence is read as UTF-8 throughout; any other song as Latin-1,
// one byte per character. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "midi/timed_messages.h"

namespace tolvo {

enum class TextEncoding { latin1, utf8 };

// Scans the song's Text and Lyric events.
TextEncoding song_text_encoding(const TimedMessageList& list);

// Whether `bytes` is valid UTF-8 (no overlong forms, no surrogates), and
// whether it holds any multi-byte sequence.
struct Utf8Scan {
    bool valid = true;
    bool multibyte = false;
};
Utf8Scan scan_utf8(std::string_view bytes) noexcept;

// Length of the UTF-8 sequence that starts at s[i] (a byte of 0x80 or more),
// with its code point in `cp`; 0 when the bytes there are not valid UTF-8.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::uint32_t& cp) noexcept;

// The text as UTF-8.
std::string decode_song_text(std::string_view bytes, TextEncoding encoding);

// Number of Unicode characters in a UTF-8 text (bytes that do not continue a
// sequence).
std::size_t utf8_length(std::string_view s);

// The first `chars` characters of a UTF-8 text.
std::string_view utf8_prefix(std::string_view s, std::size_t chars);

}  // namespace tolvo

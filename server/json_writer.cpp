/*
 * Turns strings and doubles into the API's fixed JSON text, and JsonWriter lays them out using a
 * single flag that says whether the next item needs a ", " first. Value methods separate, write,
 * then set the flag. Opening brackets and keys clear it, so the first item in a container, and a
 * value after a key, get no comma. Strings are copied in runs of plain ASCII, and every other
 * character is escaped.
 */
#include "server/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tolvo {
namespace {

constexpr char HEX[] = "0123456789abcdef";

// Printable ASCII other than the quote and the backslash goes out as it is;
// everything else, DEL included, is escaped.
bool plain_ascii(unsigned char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; }

void append_u_escape(std::string& out, std::uint32_t unit) {
    char buf[6] = {'\\', 'u', HEX[(unit >> 12) & 0xF], HEX[(unit >> 8) & 0xF], HEX[(unit >> 4) & 0xF],
                   HEX[unit & 0xF]};
    out.append(buf, sizeof buf);
}

void append_code_point(std::string& out, std::uint32_t cp) {
    // Above the BMP the value is split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
    // whose top ten bits 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        append_u_escape(out, 0xD800 + (cp >> 10));
        append_u_escape(out, 0xDC00 + (cp & 0x3FF));
    } else {
        append_u_escape(out, cp);
    }
}

void append_ascii_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: append_u_escape(out, c); break;
    }
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one multi-byte UTF-8 sequence at s[i] (s[i] >= 0x80). Returns the
// sequence length, or 0 when the bytes there are not well-formed UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    // Each length check comes before the continuation tests, so a sequence cut short by the end of
    // the string returns 0 without reading past it.
    const std::size_t left = s.size() - i;
    const unsigned char lead = b(0);
    // Lead C0/C1, E0 followed by less than A0, and F0 followed by less than 90 are overlong. ED
    // followed by more than 9F is a surrogate, F4 followed by more than 8F exceeds U+10FFFF, and
    // leads F5 and up fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || !continuation(b(1))) return 0;
        cp = (lead & 0x1Fu) << 6 | (b(1) & 0x3Fu);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !continuation(b(1)) || !continuation(b(2))) return 0;
        if (lead == 0xE0 && b(1) < 0xA0) return 0;
        if (lead == 0xED && b(1) > 0x9F) return 0;
        cp = (lead & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !continuation(b(1)) || !continuation(b(2)) || !continuation(b(3))) return 0;
        if (lead == 0xF0 && b(1) < 0x90) return 0;
        if (lead == 0xF4 && b(1) > 0x8F) return 0;
        cp = (lead & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
        return 4;
    }
    return 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t run = i;
        while (run < s.size() && plain_ascii(static_cast<unsigned char>(s[run]))) ++run;
        out.append(s.data() + i, run - i);
        i = run;
        if (i == s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        // A byte below 0x80 that ended the run is a quote, a backslash or a control character, DEL
        // included.
        if (c < 0x80) {
            append_ascii_escape(out, c);
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t len = decode_utf8(s, i, cp);
        // A malformed sequence costs one U+FFFD and one byte, then decoding restarts at the next
        // byte: "\xE2\x82x" gives two replacements and then x.
        if (len == 0) {
            append_u_escape(out, 0xFFFD);
            ++i;
        } else {
            append_code_point(out, cp);
            i += len;
        }
    }
    out += '"';
}

void append_json_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The shortest round-trip digits come from to_chars in scientific form
    // ("d.ddde+XX"); they are then laid out the way the viewer's JSON has
    // always looked: fixed notation for moderate exponents, ".0" on whole
    // numbers.
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char* p = sci;
    const char* end = res.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[24];
    std::size_t n = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    int exp = 0;
    // from_chars for integers takes a leading '-' but not '+', so a '+' after the 'e' (where p now
    // points) is skipped.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);

    // Exponents outside -4..15 keep the exponent form, padded to two digits: 1e-05 arrives as
    // "1e-05" and leaves as "1e-05".
    if (exp < -4 || exp > 15) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, n - 1);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        const int mag = exp < 0 ? -exp : exp;
        if (mag < 10) out += '0';
        out += std::to_string(mag);
        return;
    }
    // 0.25 arrives as "2.5e-01": digits "25" and exp -1 give "0." plus no zeros plus "25". 0.001
    // has exp -3, so two zeros, giving "0.001".
    if (exp < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out.append(digits, n);
        return;
    }
    const auto int_len = static_cast<std::size_t>(exp) + 1;
    // 1.0 arrives as "1e+00" and its one digit fills int_len 1, giving "1.0". "1.5e+03" pads to
    // "1500.0", and "1.23456e+02" splits into "123.456".
    if (n <= int_len) {
        out.append(digits, n);
        out.append(int_len - n, '0');
        out += ".0";
    } else {
        out.append(digits, int_len);
        out += '.';
        out.append(digits + int_len, n - int_len);
    }
}

void JsonWriter::separate() {
    if (need_separator_) out_ += ", ";
}

void JsonWriter::begin_object() {
    separate();
    out_ += '{';
    need_separator_ = false;
}

void JsonWriter::end_object() {
    out_ += '}';
    need_separator_ = true;
}

void JsonWriter::begin_array() {
    separate();
    out_ += '[';
    need_separator_ = false;
}

void JsonWriter::end_array() {
    out_ += ']';
    need_separator_ = true;
}

void JsonWriter::key(std::string_view name) {
    separate();
    append_json_string(out_, name);
    out_ += ": ";
    need_separator_ = false;
}

void JsonWriter::string(std::string_view utf8) {
    separate();
    append_json_string(out_, utf8);
    need_separator_ = true;
}

void JsonWriter::number(double value) {
    separate();
    append_json_number(out_, value);
    need_separator_ = true;
}

void JsonWriter::integer(long long value) {
    separate();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
    need_separator_ = true;
}

void JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    need_separator_ = true;
}

// Writes only the separator. The returned offset is where the caller's text starts, and the flag
// is set as if a value had been written, so the next key gets its comma.
std::size_t JsonWriter::external_value() {
    separate();
    need_separator_ = true;
    return out_.size();
}

void JsonWriter::null() {
    separate();
    out_ += "null";
    need_separator_ = true;
}

}  // namespace tolvo

#pragma once
// Appends JSON text in the one layout the lyrics API speaks: ", " between
// items, ": " after keys, and pure ASCII (every non-ASCII character as a
// \u escape, characters outside the Basic Multilingual Plane as surrogate
// pairs). Browsers parse any JSON, but the layout is part of the API, and no
// JSON library writes exactly this, hence a small writer of our own.
//
// Numbers follow the shortest text that reads back to the same double,
// written like "1.0", "0.25", "1e-05" or "1e+16" (fixed notation for decimal
// exponents -4..15). Values that JSON cannot hold (NaN, infinities) are
// written as null.
//
// The writer does not check nesting: callers emit well-formed sequences.
// Thread: any; one writer per thread.

#include <string>
#include <string_view>

namespace tolvo {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    // UTF-8 in; a byte sequence that is not valid UTF-8 is written as U+FFFD
    // per offending byte, so the output stays valid JSON.
    void string(std::string_view utf8);
    void number(double value);
    void integer(long long value);
    void boolean(bool value);
    void null();

    // A value the caller puts into the output itself, starting at the
    // returned offset; the writer only accounts for it (separators).
    std::size_t external_value();

private:
    void separate();

    std::string& out_;
    bool need_separator_ = false;
};

// The text JsonWriter::number writes for `value`.
void append_json_number(std::string& out, double value);

// The text JsonWriter::string writes for `utf8`, quotes included.
void append_json_string(std::string& out, std::string_view utf8);

}  // namespace tolvo

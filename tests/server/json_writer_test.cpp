// The JSON layout of the lyrics API: separators, ASCII-only strings and the
// number texts, checked byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "server/json_writer.h"

namespace tolvo {
namespace {

// One case pairs a double with the exact text append_json_number must append for it.
struct NumberCase {
    double value;
    const char* text;
};

// The table pins the number format: whole values keep a trailing ".0", fixed notation runs up to
// 1e15, and exponent form is used from 1e16 and from 1e-5 downward with at least two exponent
// digits ("1e-05"). The sign of -0.0 survives, and NaN and both infinities become null because
// JSON has no spelling for them.
TEST(JsonNumber, ShortestRoundTripWithFixedNotationForModerateExponents) {
    const NumberCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {-12.75, "-12.75"},
        {123.456, "123.456"},
        {1.0 / 3.0, "0.3333333333333333"},
        {100000.0, "100000.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1e22, "1e+22"},
        {1e-4, "0.0001"},
        {1e-5, "1e-05"},
        {2.5e-7, "2.5e-07"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    // A fresh string per case makes the expected text the whole output, so any stray separator
    // fails the case.
    for (const NumberCase& c : cases) {
        std::string out;
        append_json_number(out, c.value);
        EXPECT_EQ(out, c.text) << "value " << c.value;
    }
}

struct StringCase {
    std::string in;
    const char* out;
};

TEST(JsonString, EscapesEverythingOutsidePrintableAscii) {
    const StringCase cases[] = {
        {"plain text", R"("plain text")"},
        {"", R"("")"},
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"caf\xc3\xa9", R"("caf\u00e9")"},
        {"\xe2\x82\xac", R"("\u20ac")"},
        {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},  // outside the BMP: surrogate pair
        {"<b>", R"("<b>")"},
    };
    for (const StringCase& c : cases) {
        std::string out;
        append_json_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

// Each byte that cannot start or continue a valid sequence gets its own U+FFFD, so the overlong C0
// AF gives two and the three-byte lone surrogate gives three.
TEST(JsonString, InvalidUtf8BecomesReplacementCharacters) {
    const StringCase cases[] = {
        {"a\xff" "b", R"("a\ufffdb")"},
        {"\xc3", R"("\ufffd")"},                           // cut short
        {"\xc0\xaf", R"("\ufffd\ufffd")"},                 // overlong "/"
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},       // a lone surrogate
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
        {"\xe9t\xe9", R"("\ufffdt\ufffd")"},               // Latin-1 bytes
    };
    for (const StringCase& c : cases) {
        std::string out;
        append_json_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

// The writer itself places ", " between members and ": " after keys, adds nothing inside empty
// containers, and nests arrays and objects in any order.
TEST(JsonWriter, SeparatorsAndNesting) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("ok");
    w.boolean(false);
    w.key("list");
    w.begin_array();
    w.begin_array();
    w.end_array();
    w.begin_array();
    w.begin_object();
    w.key("n");
    w.integer(-3);
    w.end_object();
    w.null();
    w.end_array();
    w.end_array();
    w.key("empty");
    w.begin_object();
    w.end_object();
    w.key("x");
    w.number(2.0);
    w.end_object();
    EXPECT_EQ(out, R"({"ok": false, "list": [[], [{"n": -3}, null]], "empty": {}, "x": 2.0})");
}

}  // namespace
}  // namespace tolvo

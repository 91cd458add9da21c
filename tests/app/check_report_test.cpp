/*
 * Checks the JSON text helpers of the check report. json_string must escape strings, json_number
 * must format numbers, and song_check_json must write keys in a fixed order for a passing and a
 * failing song check.
 */
#include "app/check_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tolvo {
namespace {

// Valid UTF-8 must become its code point, with one above the basic plane written as a surrogate
// pair. Each byte of an invalid sequence must be written as the Latin-1 code point of that byte.
TEST(JsonString, EscapesEverythingOutsidePrintableAscii) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", R"("abc")"},
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"caf\xC3\xA9", R"("caf\u00e9")"},                      // UTF-8
        {"caf\xE9", R"("caf\u00e9")"},                          // a Latin-1 name
        {"\xE2\x82\xAC", R"("\u20ac")"},                        // three bytes
        {"\xF0\x9F\x8E\xB5", R"("\ud83c\udfb5")"},              // surrogate pair
        {"\xC0\xAF", R"("\u00c0\u00af")"},                      // overlong: bytes as Latin-1
        {"\xED\xA0\x80", R"("\u00ed\u00a0\u0080")"},            // encoded surrogate
        {"\xE2\x82", R"("\u00e2\u0082")"},                      // cut sequence
        {"\xF4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},  // past U+10FFFF
    };
    // Streaming the expected text names the failing case in the report.
    for (const auto& [in, out] : cases) EXPECT_EQ(json_string(in), out) << out;
}

// The expected text is the shortest one that reads back as the same double; NaN and infinity
// become null because JSON has no such numbers.
TEST(JsonNumber, ShortestRoundTripAndNullForNonNumbers) {
    EXPECT_EQ(json_number(2.0), "2");
    EXPECT_EQ(json_number(2.4), "2.4");
    EXPECT_EQ(json_number(7.2), "7.2");
    // 0.1 + 0.2 is not the double nearest 0.3, so its shortest round-trip text needs 17 digits.
    EXPECT_EQ(json_number(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(json_number(1e300), "1e+300");
    EXPECT_EQ(json_number(std::nan("")), "null");
    EXPECT_EQ(json_number(std::numeric_limits<double>::infinity()), "null");
}

TEST(SongCheckJson, KeysInOrder) {
    SongCheck ok;
    ok.path = "songs/a.mid";
    ok.ok = true;
    ok.tier = "sanitized";
    ok.removed_keysig_events = 2;
    ok.format = 1;
    ok.ticks_per_beat = 480;
    ok.tracks = 3;
    ok.events = 75;
    ok.notes = 30;
    ok.length = 59.5;
    // Whole-string comparison fixes both the key order and the ", " separators; 59.5 seconds is
    // shown as "01:00", so length_text rounds to the nearest second instead of truncating to
    // "00:59".
    EXPECT_EQ(song_check_json(ok),
              R"({"path": "songs/a.mid", "ok": true, "tier": "sanitized", "removed_keysig_events": 2, )"
              R"("format": 1, "ticks_per_beat": 480, "tracks": 3, "events": 75, "notes": 30, "length": 59.5, )"
              R"("length_text": "01:00"})");

    // With no length, the number becomes null and length_text an empty string.
    ok.length.reset();
    EXPECT_NE(song_check_json(ok).find(R"("length": null, "length_text": "")"), std::string::npos);

    LyricsSummary found;
    found.chords = 8;
    found.first_chords = {"C", "Am"};
    found.chords_source = "detected";
    ok.lyrics = found;
    // The lyrics fields come last; unset lyric counts and lists still appear as 0 and [].
    EXPECT_NE(song_check_json(ok).find(R"("lyric_lines": 0, "first_lines": [], "chords": 8, )"
                                       R"("first_chords": ["C", "Am"], "chords_source": "detected"})"),
              std::string::npos)
        << song_check_json(ok);

    // For a failed check only path, ok and error are written, with none of the song fields.
    SongCheck bad;
    bad.path = "b.mid";
    bad.error = "Bad MThd length";
    EXPECT_EQ(song_check_json(bad), R"({"path": "b.mid", "ok": false, "error": "Bad MThd length"})");
}

}  // namespace
}  // namespace tolvo

/*
 * Tests the v3 fallback parser, the tolerant last tier. Files are built with SmfBuilder, often
 * with declared chunk lengths that do not match the data, and read from memory through tier3. The
 * tests check how the parser walks the header and chunks, which bytes it skips or drops and how
 * their deltas are carried, how events are decoded, which malformed metas are kept raw, and that
 * lying lengths neither multiply payload storage nor stop later tracks from being found. Only data
 * that ends before the file does makes a load fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/midi_loader.h"
#include "tests/midi/loader_test_support.h"

namespace tolvo {
namespace {

using test::Bytes;
using test::cat;
using test::EOT;
using test::SmfBuilder;

// The name argument "x" is passed unchanged, and the empty sink discards the start line that the
// path loader logs.
std::shared_ptr<ParsedMidiFile> tier3(const Bytes& b) {
    return load_smf_fallback_v3_bytes(b.data(), b.size(), "x", {});
}

// A declared value of −1 leaves the chunk length to the builder; any other value is written into
// the MTrk header as given.
Bytes one_track(const Bytes& data, long declared = -1) {
    return SmfBuilder(1, 96).track(data, declared).bytes();
}

TEST(FallbackV3, HeaderAndChunkWalk) {
    struct Case {
        const char* name;
        Bytes file;
        int format, tpb;
        std::size_t tracks;
    };
    // The length field claims 0xFFFFFFFF bytes, so the walk cannot trust it and must still reach
    // the following MTrk.
    const Bytes junk = {'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};  // lies about its length
    // Unlike the strict reader, the track count is the number of MTrk chunks present but never
    // more than the header declares. Formats above 2 are read as 1, an SMPTE division comes out as
    // 480, and fewer than 8 trailing bytes are not taken as a chunk.
    const std::vector<Case> cases = {
        {"foreign chunk between tracks", SmfBuilder(1, 96).track(EOT).raw(junk).track(EOT).bytes(), 1, 96, 2},
        {"loose junk between tracks", SmfBuilder(1, 96).track(EOT).raw({1, 2, 'M', 'T'}).track(EOT).bytes(),
         1, 96, 2},
        {"smpte division", SmfBuilder(0, 0xE728).track(EOT).bytes(), 0, 480, 1},
        {"division zero passed on", SmfBuilder(0, 0).track(EOT).bytes(), 0, 0, 1},
        {"three declared, two present", SmfBuilder(1, 96, 3).track(EOT).track(EOT).bytes(), 1, 96, 2},
        {"one declared, two present", SmfBuilder(1, 96, 1).track(EOT).track(EOT).bytes(), 1, 96, 1},
        {"format above 2 read as 1", SmfBuilder(7, 96).track(EOT).bytes(), 1, 96, 1},
        {"MTrk too close to the end", cat({SmfBuilder(1, 96, 2).track(EOT).bytes(), {'M', 'T', 'r', 'k', 0}}),
         1, 96, 1},
        {"extra header bytes",
         cat({{'M', 'T', 'h', 'd', 0, 0, 0, 7, 0, 0, 0, 1, 0, 96, 0x55},
              {'M', 'T', 'r', 'k', 0, 0, 0, 4},
              EOT}),
         0, 96, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = tier3(c.file);
        EXPECT_EQ(f->format, c.format);
        EXPECT_EQ(f->ticks_per_beat, c.tpb);
        EXPECT_EQ(f->tracks.size(), c.tracks);
    }
}

TEST(FallbackV3, HeaderErrors) {
    struct Case {
        Bytes file;
        std::string error;
    };
    // A 13-byte start is too short for a header and counts as missing MThd, as does any other tag.
    // A header length below 6 is a separate error, while the length 7 used above is accepted.
    const std::vector<Case> cases = {
        {{}, "Not a Standard MIDI File (missing MThd)"},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0}, "Not a Standard MIDI File (missing MThd)"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "Not a Standard MIDI File (missing MThd)"},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0, 96}, "Bad MThd length"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::load_error_of([&] { tier3(c.file); }), c.error);
    }
}

TEST(FallbackV3, EventRules) {
    struct Case {
        const char* name;
        Bytes track;
        std::vector<std::uint32_t> deltas;  // of every event, End of Track included
        std::vector<MsgType> types;
    };
    const MsgType on = MsgType::note_on, meta = MsgType::meta, sx = MsgType::sysex;
    // Deltas of skipped bytes are added to the next event. For example, 5, stray 0x3C, then 0x07
    // read as a fresh delta gives 12. System common F2 drops its two data bytes and 3 + 4 gives 7.
    // A sysex containing 0x80 is discarded and 2 + 3 gives 5.
    const std::vector<Case> cases = {
        {"missing end of track appended", {0x05, 0x90, 60, 100}, {5, 0}, {on, meta}},
        {"real-time byte ignored", {0x07, 0xF8, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00}, {7, 0}, {on, meta}},
        {"stray data byte skipped, delta carried", {0x05, 0x3C, 0x07, 0x90, 60, 100}, {12, 0}, {on, meta}},
        {"running status", {0x00, 0x90, 60, 100, 0x10, 62, 100}, {0, 16, 0}, {on, on, meta}},
        {"sysex clears running status",
         {0x00, 0x90, 60, 100, 0x00, 0xF0, 0x01, 0xF7, 0x03, 62, 0x04, 0xC0, 1},
         {0, 0, 7, 0},
         {on, sx, MsgType::program_change, meta}},
        {"system common dropped with its data bytes, delta carried",
         {0x03, 0xF2, 0x10, 0x00, 0x04, 0xC0, 1},
         {7, 0},
         {MsgType::program_change, meta}},
        {"sysex with a high byte dropped",
         {0x02, 0xF0, 0x02, 0x80, 0xF7, 0x03, 0xC0, 1},
         {5, 0},
         {MsgType::program_change, meta}},
        {"end of track carries its delta, rest ignored",
         {0x09, 0xFF, 0x2F, 0x00, 0x00, 0x90, 60, 100},
         {9},
         {meta}},
        {"end of track with a length still ends",
         {0x01, 0xFF, 0x2F, 0x01, 0x00, 0x00, 0x90, 60, 100},
         {1},
         {meta}},
        {"event cut by the track end dropped",
         {0x00, 0xC0, 1, 0x05, 0x90, 60},
         {0, 0},
         {MsgType::program_change, meta}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = tier3(one_track(c.track));
        ASSERT_EQ(f->tracks.size(), 1u);
        const MidiTrack& t = f->tracks[0];
        ASSERT_EQ(t.size(), c.types.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].delta, c.deltas[i]) << i;
            EXPECT_EQ(t[i].msg.type, c.types[i]) << i;
        }
        EXPECT_TRUE(t.back().msg.is_meta_kind(MetaKind::end_of_track));
    }
}

TEST(FallbackV3, ChannelMessages) {
    // Ten channel messages with no End of Track, so the count is 11 with the appended one. Each
    // status from 0x81 to 0xE7 checks a different channel, and the last, 0x98, takes 0xC0 & 0x7F =
    // 0x40 as its velocity.
    const Bytes track = {
        0x00, 0x81, 60,   64,   0x00, 0x92, 61,   0,    0x00, 0xA3, 62,   5,    0x00,
        0xB4, 7,    100,  0x00, 0xC5, 9,    0x00, 0xD6, 33,   0x00, 0xE7, 0x00, 0x40,
        0x00, 0xE7, 0x7F, 0x7F, 0x00, 0xE7, 0x00, 0x00, 0x00, 0x98, 60,   0xC0};  // a status byte in a data
                                                                                  // position is data, masked
                                                                                  // to 7 bits
    const auto f = tier3(one_track(track));
    const MidiTrack& t = f->tracks.at(0);
    ASSERT_EQ(t.size(), 11u);
    EXPECT_EQ(t[0].msg.type, MsgType::note_off);
    EXPECT_EQ(t[0].msg.velocity(), 64);
    EXPECT_EQ(t[1].msg.type, MsgType::note_on);  // velocity 0 stays a note on
    EXPECT_EQ(t[1].msg.velocity(), 0);
    EXPECT_EQ(t[2].msg.type, MsgType::polytouch);
    EXPECT_EQ(t[3].msg.type, MsgType::control_change);
    EXPECT_EQ(t[3].msg.channel, 4);
    EXPECT_EQ(t[4].msg.program(), 9);
    EXPECT_EQ(t[5].msg.type, MsgType::aftertouch);
    EXPECT_EQ(t[6].msg.pitch(), 0);
    EXPECT_EQ(t[7].msg.pitch(), 8191);
    EXPECT_EQ(t[8].msg.pitch(), -8192);
    EXPECT_EQ(t[9].msg.velocity(), 0x40);
    EXPECT_EQ(t[9].msg.channel, 8);
}

TEST(FallbackV3, MetaEventsAndSysex) {
    // Only a tempo of exactly 3 bytes and a time signature of exactly 4 are decoded; other
    // lengths, lyrics and every key signature become raw metas with their meta_type and payload
    // kept.
    const Bytes track = cat({
        {0x00, 0xFF, 0x05, 0x02, 'l', 'a'},    // lyric: raw in this tier
        {0x00, 0xFF, 0x03, 0x02, 'A', 0xC4},   // track name, Latin-1
        {0x00, 0xFF, 0x06, 0x01, 'V'},         // marker
        {0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1},  // tempo of length 2: raw
        {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},
        {0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8},
        {0x00, 0xFF, 0x58, 0x03, 3, 2, 24},    // raw
        {0x00, 0xFF, 0x59, 0x02, 0x00, 0x00},  // every key signature is raw here
        {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
        EOT,
    });
    const auto f = tier3(one_track(track));
    const MidiTrack& t = f->tracks.at(0);
    ASSERT_EQ(t.size(), 10u);
    EXPECT_TRUE(t[0].msg.is_meta_kind(MetaKind::raw));
    EXPECT_EQ(t[0].msg.meta_type, 0x05);
    EXPECT_EQ(f->payload(t[0].msg), "la");
    EXPECT_TRUE(t[1].msg.is_meta_kind(MetaKind::track_name));
    EXPECT_EQ(f->payload(t[1].msg), "A\xC4");
    EXPECT_TRUE(t[2].msg.is_meta_kind(MetaKind::marker));
    EXPECT_TRUE(t[3].msg.is_meta_kind(MetaKind::raw));
    EXPECT_EQ(t[3].msg.meta_type, 0x51);
    EXPECT_TRUE(t[4].msg.is_meta_kind(MetaKind::set_tempo));
    EXPECT_EQ(t[4].msg.tempo(), 1000000);
    EXPECT_TRUE(t[5].msg.is_meta_kind(MetaKind::time_signature));
    EXPECT_EQ(t[5].msg.value, pack_time_signature(3, 2, 24, 8));
    EXPECT_TRUE(t[6].msg.is_meta_kind(MetaKind::raw));
    EXPECT_TRUE(t[7].msg.is_meta_kind(MetaKind::raw));
    EXPECT_EQ(t[7].msg.meta_type, 0x59);
    EXPECT_EQ(t[8].msg.type, MsgType::sysex);
    EXPECT_EQ(f->payload(t[8].msg), std::string("\x7E\x7F\x09\x01"));
}

TEST(FallbackV3, TempoOfLengthTwoDoesNotChangeTheTempo) {
    // The delta 0x83 0x60 is 3·128 + 96 = 480 ticks; the raw two-byte tempo leaves the default in
    // force.
    const Bytes track = cat({{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}, {0x83, 0x60, 0x90, 60, 100}, EOT});
    const auto f = tier3(SmfBuilder(1, 480).track(track).bytes());
    EXPECT_DOUBLE_EQ(f->total_duration(), 0.5);  // 480 ticks at the default tempo
}

TEST(FallbackV3, DeclaredLengthsThatLie) {
    const Bytes pair = {0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0};
    // Each pair is 8 bytes, so t1 is 3·8 + 4 = 28 bytes and the short declaration is 18: two whole
    // pairs plus the 0x00 0x90 of the third, which is dropped as a cut event.
    const Bytes t1 = cat({pair, pair, pair, EOT});
    // Ten bytes too short: the last note pair and End of Track are lost, the
    // second track is still found by the search for MTrk.
    const auto short_len =
        tier3(SmfBuilder(1, 96).track(t1, static_cast<long>(t1.size()) - 10).track(EOT).bytes());
    ASSERT_EQ(short_len->tracks.size(), 2u);
    ASSERT_EQ(short_len->tracks[0].size(), 5u);  // two note pairs + an appended End of Track
    EXPECT_TRUE(short_len->tracks[0][4].msg.is_meta_kind(MetaKind::end_of_track));
    EXPECT_EQ(short_len->tracks[0][4].delta, 0u);

    // Running past the end of the file, End of Track inside: loads, and no
    // further track is read.
    const auto long_len = tier3(SmfBuilder(1, 96, 2).track(t1, 5000).bytes());
    ASSERT_EQ(long_len->tracks.size(), 1u);
    EXPECT_EQ(long_len->tracks[0].size(), 7u);

    // A truncated track without End of Track runs out of data: the whole load fails.
    try {
        tier3(SmfBuilder(1, 96).track({0x00, 0x90, 60, 100, 0x10}, 100).bytes());
        FAIL();
    } catch (const MidiLoadError& e) {
        EXPECT_NE(std::string(e.what()).find("Unexpected EOF"), std::string::npos) << e.what();
    }
    // A delta whose continuation bit is set on the last byte of the file fails in the same way.
    EXPECT_THROW(tier3(SmfBuilder(1, 96).track({0x00, 0x90, 60, 100, 0x81}, 100).bytes()), MidiLoadError);
}

// The delta 0x10 before the dropped tempo is not carried: the appended End of Track has delta 0.
TEST(FallbackV3, MetaCutShortByTheEndOfTheFileIsDropped) {
    // The track's declared end lies inside the tempo's length; its bytes are
    // cut by the end of the file, so no tempo can be formed.
    const Bytes data = {0x00, 0xC0, 1, 0x10, 0xFF, 0x51, 0x03, 0x07};
    const auto f = tier3(one_track(data, static_cast<long>(data.size()) - 1));
    const MidiTrack& t = f->tracks.at(0);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].msg.type, MsgType::program_change);
    EXPECT_TRUE(t[1].msg.is_meta_kind(MetaKind::end_of_track));
    EXPECT_EQ(t[1].delta, 0u);
}

// The text length FF FF FF 7F is 268435455, far more than the file holds. Each track's text is
// what remains of the file, and the arena bound of twice the file size keeps 2000 such tails from
// costing 2000 copies.
TEST(FallbackV3, ForgedLengthsCannotMultiplyThePayloads) {
    // Every track is declared 4 bytes long but holds a text event whose length
    // reaches past the end of the file; the next track is found behind it. Each
    // track would copy the whole rest of the file again.
    const int tracks = 2000;
    SmfBuilder b(1, 96, tracks);
    for (int i = 0; i < tracks; ++i)
        b.track(cat({{0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}, Bytes(9, 'x')}), 4);
    const Bytes file = b.bytes();
    const auto f = tier3(file);
    ASSERT_EQ(f->tracks.size(), static_cast<std::size_t>(tracks));
    EXPECT_LE(f->payload_arena.size(), 2 * file.size());
    // Each text is still the tail of the file from where its bytes begin.
    const std::string_view whole(reinterpret_cast<const char*>(file.data()), file.size());
    for (const MidiTrack& t : f->tracks) {
        const std::string_view text = f->payload(t.at(0).msg);
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(whole.substr(whole.size() - text.size()), text);
    }
}

// The path-based entry point writes exactly one line, the same TIER3 start line the robust loader
// checks.
TEST(FallbackV3, ReadsFromAPathAndLogsTheStartLine) {
    const test::TempSong song(one_track(EOT));
    test::LogCapture log;
    const auto f = load_smf_fallback_v3(song.path(), log.sink());
    EXPECT_EQ(f->tracks.size(), 1u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "[MIDI][FALLBACK] clean parser v3 ACTIVE -> " + song.path());
}

}  // namespace
}  // namespace tolvo

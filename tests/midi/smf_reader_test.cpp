/*
 * Tests the strict reader, the first tier. read_smf parses bytes in memory into a ParsedMidiFile,
 * read_smf_file does the same from a path, and read_smf_duration computes the length in seconds
 * without keeping events. The tests cover decoding of every message and meta kind, the header and
 * chunk walk, the exact error text for each kind of malformed input (the duration pass must throw
 * on the same inputs), accepted edge cases, track storage sized to its events, and trace output
 * through an optional sink.
 */
#include "midi/smf_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/key_signature.h"
#include "tests/midi/loader_test_support.h"

namespace tolvo {
namespace {

using test::Bytes;
using test::cat;
using test::EOT;
using test::SmfBuilder;
using test::vlq;

std::shared_ptr<ParsedMidiFile> parse(const Bytes& b) { return read_smf(b.data(), b.size()); }

// Every kind of event the message model holds, in one track.
TEST(SmfReader, DecodesEveryMessageKind) {
    // The 22 events cover each channel status, running status, a two-byte delta, a sysex, each
    // decoded meta type, one unknown meta type and End of Track.
    const Bytes track = cat({
        {0x00, 0x90, 60, 100},       // note on
        {0x10, 64, 0},               // running status: note on, velocity 0 stays a note on
        {0x81, 0x00, 0x80, 60, 64},  // note off after delta 128
        {0x00, 0xA1, 61, 30},        // polytouch
        {0x00, 0xB2, 7, 99},         // control change
        {0x00, 0xC3, 5},             // program change
        {0x00, 0xD4, 77},            // channel pressure
        {0x00, 0xE5, 0x00, 0x40},    // pitch centre
        {0x00, 0xE5, 0x7F, 0x7F},    // pitch top
        {0x00, 0xE5, 0x00, 0x00},    // pitch bottom
        {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
        {0x00, 0xFF, 0x03, 0x03, 'C', 0xE9, 'u'},  // track name, Latin-1 byte kept
        {0x00, 0xFF, 0x05, 0x02, 'l', 'a'},        // lyric
        {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
        {0x00, 0xFF, 0x58, 0x04, 6, 3, 24, 8},
        {0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01},  // three flats, minor
        {0x00, 0xFF, 0x00, 0x02, 0x01, 0x02},
        {0x00, 0xFF, 0x20, 0x01, 0x09},
        {0x00, 0xFF, 0x21, 0x01, 0x02},
        {0x00, 0xFF, 0x7F, 0x03, 0x43, 0x7B, 0x01},
        {0x00, 0xFF, 0x60, 0x01, 0xAA},  // unknown meta type
        EOT,
    });
    const auto f = parse(SmfBuilder(0, 96).track(track).bytes());
    ASSERT_EQ(f->tracks.size(), 1u);
    const MidiTrack& t = f->tracks[0];
    // Each input line becomes one event; nothing is merged or dropped.
    ASSERT_EQ(t.size(), 22u);

    EXPECT_EQ(t[0].msg.type, MsgType::note_on);
    EXPECT_EQ(t[0].msg.note(), 60);
    EXPECT_EQ(t[0].msg.velocity(), 100);
    EXPECT_EQ(t[1].delta, 16u);
    EXPECT_EQ(t[1].msg.type, MsgType::note_on);
    EXPECT_EQ(t[1].msg.note(), 64);
    EXPECT_EQ(t[1].msg.velocity(), 0);
    EXPECT_EQ(t[2].delta, 128u);
    EXPECT_EQ(t[2].msg.type, MsgType::note_off);
    EXPECT_EQ(t[3].msg.type, MsgType::polytouch);
    EXPECT_EQ(t[3].msg.channel, 1);
    EXPECT_EQ(t[4].msg.type, MsgType::control_change);
    EXPECT_EQ(t[4].msg.control(), 7);
    EXPECT_EQ(t[4].msg.data2, 99);
    EXPECT_EQ(t[5].msg.type, MsgType::program_change);
    EXPECT_EQ(t[5].msg.program(), 5);
    EXPECT_EQ(t[6].msg.type, MsgType::aftertouch);
    EXPECT_EQ(t[6].msg.data1, 77);
    EXPECT_EQ(t[7].msg.pitch(), 0);
    EXPECT_EQ(t[8].msg.pitch(), 8191);
    EXPECT_EQ(t[9].msg.pitch(), -8192);
    EXPECT_EQ(t[9].msg.channel, 5);

    EXPECT_EQ(t[10].msg.type, MsgType::sysex);
    EXPECT_EQ(f->payload(t[10].msg), std::string("\x7E\x7F\x09\x01"));
    EXPECT_TRUE(t[11].msg.is_meta_kind(MetaKind::track_name));
    EXPECT_EQ(f->payload(t[11].msg), std::string("C\xE9u"));
    EXPECT_TRUE(t[12].msg.is_meta_kind(MetaKind::lyrics));
    EXPECT_EQ(f->payload(t[12].msg), "la");
    EXPECT_TRUE(t[13].msg.is_meta_kind(MetaKind::set_tempo));
    EXPECT_EQ(t[13].msg.tempo(), 500000);
    EXPECT_TRUE(t[14].msg.is_meta_kind(MetaKind::time_signature));
    EXPECT_EQ(t[14].msg.value, pack_time_signature(6, 3, 24, 8));
    EXPECT_TRUE(t[15].msg.is_meta_kind(MetaKind::key_signature));
    EXPECT_STREQ(key_signature_name(t[15].msg.value), "Cm");
    EXPECT_TRUE(t[16].msg.is_meta_kind(MetaKind::sequence_number));
    EXPECT_EQ(t[16].msg.value, 0x0102);
    EXPECT_TRUE(t[17].msg.is_meta_kind(MetaKind::channel_prefix));
    EXPECT_EQ(t[17].msg.value, 9);
    EXPECT_TRUE(t[18].msg.is_meta_kind(MetaKind::midi_port));
    EXPECT_TRUE(t[19].msg.is_meta_kind(MetaKind::sequencer_specific));
    EXPECT_EQ(f->payload(t[19].msg).size(), 3u);
    EXPECT_TRUE(t[20].msg.is_meta_kind(MetaKind::raw));
    EXPECT_EQ(t[20].msg.meta_type, 0x60);
    EXPECT_EQ(f->payload(t[20].msg), "\xAA");
    EXPECT_TRUE(t[21].msg.is_meta_kind(MetaKind::end_of_track));
}

TEST(SmfReader, HeaderFieldsAndChunkWalk) {
    struct Case {
        const char* name;
        Bytes file;
        int format, tpb;
        std::size_t tracks;
    };
    // MThd length 8 with division 0x01E0 = 480 ticks; the two extra bytes AB CD are skipped before
    // the MTrk is read.
    const Bytes extra_header = cat({{'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 1, 0, 1, 0x01, 0xE0, 0xAB, 0xCD},
                                    {'M', 'T', 'r', 'k', 0, 0, 0, 4},
                                    EOT});
    // Unlike the fallback, the reader accepts format 2, ignores the header's track count, skips
    // foreign chunks that fit, ignores fewer than 8 trailing bytes, and accepts a file with no
    // tracks or a track with no End of Track.
    const std::vector<Case> cases = {
        {"plain", SmfBuilder(1, 480).track(EOT).track(EOT).bytes(), 1, 480, 2},
        {"smpte division", SmfBuilder(0, 0xE728).track(EOT).bytes(), 0, 480, 1},
        {"division zero passed on", SmfBuilder(2, 0).track(EOT).bytes(), 2, 0, 1},
        {"extra header bytes skipped", extra_header, 1, 480, 1},
        {"foreign chunk skipped",
         SmfBuilder(1, 96).track(EOT).raw({'X', 'F', 'I', 'H', 0, 0, 0, 3, 1, 2, 3}).track(EOT).bytes(), 1,
         96, 2},
        {"header count ignored", SmfBuilder(1, 96, 5).track(EOT).bytes(), 1, 96, 1},
        {"short junk after last chunk", cat({SmfBuilder(0, 96).track(EOT).bytes(), {0, 0, 0}}), 0, 96, 1},
        {"track without end of track", SmfBuilder(0, 96).track({0x00, 0x90, 1, 1}).bytes(), 0, 96, 1},
        {"no tracks", SmfBuilder(1, 96).bytes(), 1, 96, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = parse(c.file);
        EXPECT_EQ(f->format, c.format);
        EXPECT_EQ(f->ticks_per_beat, c.tpb);
        EXPECT_EQ(f->tracks.size(), c.tracks);
    }
}

TEST(SmfReader, MalformedDataFailsWithAClearError) {
    struct Case {
        const char* name;
        Bytes file;
        std::string error;  // a part of the text
    };
    const auto one = [](const Bytes& track) { return SmfBuilder(0, 96).track(track).bytes(); };
    const Bytes mthd = {'M', 'T', 'h', 'd'};
    // Each error is matched as a substring of the text. Meta events with fixed sizes must have
    // exactly those sizes; for example, a one-byte key signature is an error here even though the
    // sanitize tier removes it.
    const std::vector<Case> cases = {
        {"empty", {}, "MThd not found"},
        {"not a midi file", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "MThd not found"},
        {"header length 5", cat({mthd, {0, 0, 0, 5, 0, 0, 0, 1, 0}}), "at least 6"},
        {"header past end", cat({mthd, {0, 0, 0, 6, 0, 0, 0}}), "MThd chunk runs past the end"},
        {"header length 2^32-1", cat({mthd, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 96}}),
         "runs past the end"},
        {"format 3", SmfBuilder(3, 96).track(EOT).bytes(), "Unsupported MIDI file format 3"},
        {"track past end", SmfBuilder(0, 96).track(EOT, 5).bytes(), "Chunk 'MTrk' of 5 bytes"},
        {"track length 2^32-1", SmfBuilder(0, 96).track(EOT, 0xFFFFFFFFL).bytes(),
         "runs past the end of the data"},
        {"foreign chunk past end", SmfBuilder(0, 96).track(EOT).raw({'J', 'U', 'N', 'K', 0, 0, 1, 0}).bytes(),
         "Chunk 'JUNK'"},
        {"running status without status", one({0x00, 0x3C, 0x40}), "running status without last status"},
        {"running status after sysex", one({0x00, 0x90, 1, 1, 0x00, 0xF0, 0x01, 0xF7, 0x00, 2, 2}),
         "running status without last status"},
        {"status byte as data", one({0x00, 0x90, 0x3C, 0x90}), "data byte must be in range 0..127"},
        {"high byte inside sysex", one({0x00, 0xF0, 0x03, 0x7E, 0x80, 0xF7}),
         "data byte must be in range 0..127"},
        {"undefined status F4", one({0x00, 0xF4, 0x00}), "undefined status byte 0xF4"},
        {"real-time byte F8", one({0x00, 0xF8, 0x00, 0x90, 1, 1}), "undefined status byte 0xF8"},
        {"five-byte delta", one({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 1, 1}), "longer than 4 bytes"},
        {"delta cut by track end", one({0x00, 0x90, 1, 1, 0x81}), "runs past the end of the track"},
        {"nothing after delta", one({0x00, 0x90, 1, 1, 0x00}), "event missing after delta"},
        {"channel message cut", one({0x00, 0x90, 0x3C}), "channel message runs past the end"},
        {"meta longer than track", one({0x00, 0xFF, 0x01, 0x10, 'a'}), "meta event of 16 bytes"},
        {"meta length 2^28-1", one({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}),
         "runs past the end of the track"},
        {"huge sysex length", one({0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0xF7}), "SysEx of 268435455 bytes"},
        {"set tempo length 2", one({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "Set tempo meta event of length 2"},
        {"time signature length 3", one({0x00, 0xFF, 0x58, 0x03, 4, 2, 24}),
         "Time signature meta event of length 3"},
        {"key signature length 1", one({0x00, 0xFF, 0x59, 0x01, 0x00}),
         "Key signature meta event of length 1"},
        {"key signature length 3", one({0x00, 0xFF, 0x59, 0x03, 0, 0, 0}),
         "Key signature meta event of length 3"},
        {"end of track length 1", one({0x00, 0xFF, 0x2F, 0x01, 0x00}), "End of track meta event of length 1"},
        {"channel prefix length 2", one({0x00, 0xFF, 0x20, 0x02, 0, 0}),
         "Channel prefix meta event of length 2"},
        {"midi port length 0", one({0x00, 0xFF, 0x21, 0x00}), "MIDI port meta event of length 0"},
        {"smpte offset length 4", one({0x00, 0xFF, 0x54, 0x04, 0, 0, 0, 0}),
         "SMPTE offset meta event of length 4"},
        {"sequence number length 1", one({0x00, 0xFF, 0x00, 0x01, 0}),
         "Sequence number meta event of length 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(test::load_error_of([&] { parse(c.file); }), ::testing::HasSubstr(c.error));
        // The duration pass validates the same way.
        EXPECT_THROW(read_smf_duration(c.file.data(), c.file.size()), MidiLoadError);
    }
}

// The offset counts from the start of the file and tracks count from 0: 14 header bytes + 8 + 4
// for the first track + 8 for the second MTrk header = 34, the delta, so the stray 0x3C is byte
// 35.
TEST(SmfReader, ErrorNamesTrackAndByte) {
    const Bytes file = SmfBuilder(1, 96).track(EOT).track({0x00, 0x3C, 0x40}).bytes();
    try {
        parse(file);
        FAIL();
    } catch (const MidiLoadError& e) {
        EXPECT_STREQ(e.what(), "Track 1, byte 35: running status without last status");
    }
}

TEST(SmfReader, AcceptedEdgesOfTheFormat) {
    // A meta keeps running status where a sysex clears it, so the bare 60 0 after the text event
    // is a note on.
    const Bytes track = cat({
        {0x00, 0xFF, 0x00, 0x00},              // sequence number of length 0
        {0x00, 0x90, 60, 100},                 //
        {0x00, 0xFF, 0x01, 0x01, 'x'},         // meta keeps running status
        {0x10, 60, 0},                         //
        {0x00, 0xF7, 0x02, 0x01, 0x02},        // escaped sysex packet
        {0xFF, 0xFF, 0xFF, 0x7F, 0xC0, 0x01},  // 4-byte delta
        {0x00, 0xFF, 0x59, 0x02, 0x09, 0x00},  // nine sharps: no key under the tolerant rule
        {0x00, 0xFF, 0x59, 0x02, 0x00, 0x02},  // mode 2: no key
        EOT,
    });
    const auto f = parse(SmfBuilder(0, 96).track(track).bytes());
    const MidiTrack& t = f->tracks.at(0);
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[0].msg.value, 0);
    EXPECT_EQ(t[3].msg.type, MsgType::note_on);
    EXPECT_EQ(t[4].msg.type, MsgType::sysex);
    // FF FF FF 7F is the largest delta that fits in four bytes.
    EXPECT_EQ(t[5].delta, 0x0FFFFFFFu);
    EXPECT_TRUE(t[6].msg.is_meta_kind(MetaKind::key_signature));
    EXPECT_EQ(t[6].msg.value, KEY_SIGNATURE_NO_KEY);
    EXPECT_EQ(t[7].msg.value, KEY_SIGNATURE_NO_KEY);
    // A key signature outside the tolerated range becomes the no-key value but keeps both raw
    // bytes in its payload.
    EXPECT_EQ(f->payload(t[6].msg), std::string("\x09\x00", 2));  // the raw pair stays readable
}

TEST(SmfReader, PathAndMemoryGiveTheSameSong) {
    const Bytes file =
        SmfBuilder(1, 480).track({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}).bytes();
    const test::TempSong song(file);
    const auto a = read_smf_file(song.path());
    const auto b = parse(file);
    ASSERT_EQ(a->tracks.size(), b->tracks.size());
    ASSERT_EQ(a->tracks[0].size(), b->tracks[0].size());
    for (std::size_t i = 0; i < a->tracks[0].size(); ++i) {
        EXPECT_EQ(a->tracks[0][i].delta, b->tracks[0][i].delta);
        EXPECT_EQ(a->tracks[0][i].msg.type, b->tracks[0][i].msg.type);
    }
    EXPECT_THROW(read_smf_file(song.path() + ".missing"), MidiLoadError);
    // A path that cannot be opened, including a directory, throws MidiLoadError and does not
    // return an empty song.
    EXPECT_THROW(read_smf_file(::testing::TempDir()), MidiLoadError);  // a directory
}

TEST(SmfReader, TracksCostTwentyFourBytesAnEvent) {
    // Thousands of tracks, one big: every track vector is sized to its events,
    // whatever the reader reserved while parsing.
    SmfBuilder b(1, 96);
    Bytes big;
    // Track 0 holds 5000 note-ons; of the 3000 small tracks, even indexes hold End of Track and
    // odd ones are empty, which gives 5001 + 1500 events.
    for (int i = 0; i < 5000; ++i) big.insert(big.end(), {0x01, 0x90, 60, 100});
    b.track(cat({big, EOT}));
    for (int i = 0; i < 3000; ++i) b.track(i % 2 ? Bytes{} : EOT);
    const auto f = parse(b.bytes());
    ASSERT_EQ(f->tracks.size(), 3001u);
    EXPECT_EQ(f->event_count(), 5001u + 1500u);
    // Capacity equal to size shows each track vector was shrunk to fit, whatever space was
    // reserved during parsing.
    for (const MidiTrack& t : f->tracks) ASSERT_EQ(t.capacity(), t.size());
}

TEST(SmfReader, DebugTraceGoesToTheSink) {
    test::LogCapture log;
    const LogSink sink = log.sink();
    const Bytes file = SmfBuilder(0, 96).track({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00}).bytes();
    read_smf(file.data(), file.size(), &sink);
    // One line each for the header, the chunk, the note on and End of Track, so index 2 is the
    // first event.
    ASSERT_EQ(log.lines.size(), 4u);  // header, chunk, two events
    for (const std::string& line : log.lines) EXPECT_EQ(line.rfind("[MIDI][TRACE] ", 0), 0u) << line;
    EXPECT_NE(log.lines[2].find("note_on"), std::string::npos);
}

TEST(SmfReader, DurationPassMatchesTheParsedSong) {
    // At 480 ticks per beat, track 0 plays 960 ticks (0x87 0x40) at 600000 µs per beat, which is
    // 1.2 s, then switches to 250000. Track 1's note at tick 1920 (0x8F 0x00) adds 960 ticks, 0.5
    // s, for 1.7 s in all.
    const Bytes file = SmfBuilder(1, 480)
                           .track({0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x87, 0x40, 0xFF, 0x51, 0x03,
                                   0x03, 0xD0, 0x90, 0x00, 0xFF, 0x2F, 0x00})
                           .track({0x8F, 0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00})
                           .bytes();
    const auto seconds = read_smf_duration(file.data(), file.size());
    ASSERT_TRUE(seconds.has_value());
    EXPECT_DOUBLE_EQ(*seconds, parse(file)->total_duration());
    const Bytes format2 = SmfBuilder(2, 480).track(EOT).bytes();
    // With format 2 the tracks do not share one timeline, so no duration is returned, and no
    // exception is thrown either.
    EXPECT_FALSE(read_smf_duration(format2.data(), format2.size()).has_value());
}

}  // namespace
}  // namespace tolvo

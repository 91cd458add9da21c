/*
 * Tests the command channel between the program and its synth child. It checks the fixed-size
 * CommandRecord encoding of MIDI messages and audio settings, and status frames over a Unix socket
 * pair. It checks the MpscRing, and the CommandWriter that drains it onto a socket. It checks how
 * the child applies each decoded record to a synth built on a fake FluidSynth API. read_records
 * rebuilds records with memcpy straight from the byte stream, so these tests rely on CommandRecord
 * being a plain fixed-size struct.
 */
#include "synth/synth_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "fake_fluid_api.h"
#include "synth/command_ring.h"
#include "synth/command_writer.h"
#include "synth/fs_log.h"
#include "synth/synth_process_main.h"
#include "synth_test_support.h"

namespace tolvo {
namespace {

using test::FakeFluid;
using test::FluidCall;

// --- Encoding ---

TEST(CommandEncoding, ChannelMessagesSurviveTheRoundTrip) {
    // The cases cover both ends of each range: channel 15, note 127, velocity 0, and pitchwheel
    // -8192 and 8191. A decoder that narrows any range fails here.
    const std::vector<MidiMessage> cases = {
        MidiMessage::note_on(3, 60, 100),  MidiMessage::note_on(15, 127, 0), MidiMessage::note_off(0, 0, 64),
        MidiMessage::control_change(9, 7, 127), MidiMessage::program_change(2, 40),
        MidiMessage::pitchwheel(1, -8192), MidiMessage::pitchwheel(1, 8191), MidiMessage::aftertouch(4, 33),
        MidiMessage::polytouch(5, 61, 12),
    };
    for (const MidiMessage& m : cases) {
        MidiMessage back;
        // nullptr and 0 mean no SysEx payload; type_name in the failure message shows which case
        // broke.
        ASSERT_TRUE(decode_msg(encode_msg(m, nullptr, 0), back)) << type_name(m.type);
        EXPECT_EQ(back.type, m.type);
        EXPECT_EQ(back.channel, m.channel);
        EXPECT_EQ(back.data1, m.data1);
        EXPECT_EQ(back.data2, m.data2);
        EXPECT_EQ(back.value, m.value);
    }
}

TEST(CommandEncoding, SysexKeepsItsLengthAndShortDataInline) {
    MidiMessage m;
    m.type = MsgType::sysex;
    const std::vector<std::uint8_t> gm_on = {0x7E, 0x7F, 0x09, 0x01};
    CommandRecord r = encode_msg(m, gm_on.data(), gm_on.size());
    EXPECT_EQ(r.sysex_size, 4u);
    // Only the first sysex_inline bytes travel inside the record; four bytes fit whole, so the
    // inline part equals the full payload.
    EXPECT_EQ(std::vector<std::uint8_t>(r.sysex, r.sysex + r.sysex_inline), gm_on);

    // 1000 bytes exceed SYSEX_INLINE_MAX, so the inline part is capped while sysex_size still
    // reports 1000, and decoding carries that as payload_size.
    const std::vector<std::uint8_t> bulk(1000, 0x11);
    r = encode_msg(m, bulk.data(), bulk.size());
    EXPECT_EQ(r.sysex_size, 1000u);
    EXPECT_EQ(r.sysex_inline, SYSEX_INLINE_MAX);
    MidiMessage back;
    ASSERT_TRUE(decode_msg(r, back));
    EXPECT_EQ(back.payload_size, 1000u);
}

TEST(CommandEncoding, FieldsThatFormNoMessageAreRejected) {
    struct Case {
        const char* what;
        void (*spoil)(CommandRecord&);
    };
    // Each case spoils one field of an otherwise valid note-on: channel 16 is past 0..15, and note
    // 128 and velocity 200 are past 0..127.
    const Case cases[] = {
        {"channel 16", [](CommandRecord& r) { r.channel = 16; }},
        {"note 128", [](CommandRecord& r) { r.data1 = 128; }},
        {"velocity 200", [](CommandRecord& r) { r.data2 = 200; }},
        {"unknown kind", [](CommandRecord& r) { r.msg_type = 77; }},
        {"not a msg", [](CommandRecord& r) { r.kind = CommandKind::audio; }},
    };
    for (const Case& c : cases) {
        CommandRecord r = encode_msg(MidiMessage::note_on(0, 60, 100), nullptr, 0);
        c.spoil(r);
        MidiMessage out;
        EXPECT_FALSE(decode_msg(r, out)) << c.what;
    }
    CommandRecord bend = encode_msg(MidiMessage::pitchwheel(0, 0), nullptr, 0);
    // 9000 lies above the 8191 upper bound that the round-trip test accepts.
    bend.value = 9000;
    MidiMessage out;
    EXPECT_FALSE(decode_msg(bend, out));
}

TEST(CommandEncoding, AudioKeepsMissingKeysMissing) {
    AudioCommand a;
    a.reverb = true;
    a.room = 0.8;
    a.chorus = true;
    // Unset optional fields must decode as empty rather than as zero, because the child fills only
    // empty ones with its defaults.
    const AudioCommand back = decode_audio(encode_audio(a));
    EXPECT_FALSE(back.gain);
    EXPECT_TRUE(back.reverb);
    EXPECT_EQ(back.room, 0.8);
    EXPECT_FALSE(back.damping || back.width || back.reverb_level);
    EXPECT_TRUE(back.chorus);
    EXPECT_FALSE(back.nr || back.chorus_level || back.speed || back.depth || back.type);

    AudioCommand gain;
    gain.gain = 0.7;
    const AudioCommand gain_only = decode_audio(encode_audio(gain));
    EXPECT_EQ(gain_only.gain, 0.7);
    EXPECT_FALSE(gain_only.reverb || gain_only.chorus);
}

// --- Statuses over a real socket pair ---

class StatusChannelTest : public ::testing::Test {
protected:
    // fds_[1] is the writing end and fds_[0] the reading end; a stream keeps no message
    // boundaries, so read_status has to reassemble each frame itself.
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    void TearDown() override {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    // -1 marks an end already closed; tests that close one set it so TearDown does not close it
    // twice.
    int fds_[2] = {-1, -1};
};

TEST_F(StatusChannelTest, ReadyAndErrorArriveWhole) {
    // 500 bytes over the limit, to show the text is cut on the writing side and the frame stays
    // readable.
    const std::string long_error(STATUS_TEXT_MAX + 500, 'x');
    ASSERT_TRUE(write_status(fds_[1], StatusKind::ready, ""));
    ASSERT_TRUE(write_status(fds_[1], StatusKind::error, "FluidSynth niet beschikbaar"));
    ASSERT_TRUE(write_status(fds_[1], StatusKind::error, long_error));
    StatusKind kind{};
    std::string text;
    // The deadline is an absolute monotonic time (now + 1000 ms), not a duration.
    ASSERT_EQ(read_status(fds_[0], monotonic_ms() + 1000, kind, text), StatusRead::ok);
    EXPECT_EQ(kind, StatusKind::ready);
    EXPECT_EQ(text, "");
    ASSERT_EQ(read_status(fds_[0], monotonic_ms() + 1000, kind, text), StatusRead::ok);
    EXPECT_EQ(kind, StatusKind::error);
    EXPECT_EQ(text, "FluidSynth niet beschikbaar");
    ASSERT_EQ(read_status(fds_[0], monotonic_ms() + 1000, kind, text), StatusRead::ok);
    EXPECT_EQ(text, long_error.substr(0, STATUS_TEXT_MAX));  // cut, never overflowing the frame
}

TEST_F(StatusChannelTest, SilenceTimesOutAndAClosedPeerIsReported) {
    StatusKind kind{};
    std::string text;
    const std::int64_t t0 = monotonic_ms();
    EXPECT_EQ(read_status(fds_[0], t0 + 100, kind, text), StatusRead::timeout);
    // Shows the read really waited for most of the 100 ms instead of returning at once.
    EXPECT_GE(monotonic_ms() - t0, 90);
    ::close(fds_[1]);
    fds_[1] = -1;
    // After the peer closes, the read sees end of file and reports closed well before the
    // deadline.
    EXPECT_EQ(read_status(fds_[0], monotonic_ms() + 1000, kind, text), StatusRead::closed);
}

TEST_F(StatusChannelTest, GarbageIsNotTakenForAStatus) {
    // These bytes look like a log line rather than a status frame; read_status must call them
    // invalid instead of misreading a kind and text.
    const unsigned char junk[] = {'[', 'F', 'S', ']', ' ', 'h', 'i', '\n'};
    ASSERT_EQ(::write(fds_[1], junk, sizeof junk), static_cast<ssize_t>(sizeof junk));
    StatusKind kind{};
    std::string text;
    EXPECT_EQ(read_status(fds_[0], monotonic_ms() + 500, kind, text), StatusRead::invalid);
}

// --- The ring and the writer ---

TEST(MpscRing, RefusesWhenFullAndKeepsOrder) {
    // Capacity 4: four pushes fill it and the fifth is refused; one pop makes room for exactly one
    // more, and the pops then return 1 to 4 in FIFO order.
    MpscRing<int> ring(4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ring.try_push(i));
    EXPECT_FALSE(ring.try_push(99));
    int v = -1;
    ASSERT_TRUE(ring.try_pop(v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(ring.try_push(4));
    for (int expect = 1; expect <= 4; ++expect) {
        ASSERT_TRUE(ring.try_pop(v));
        EXPECT_EQ(v, expect);
    }
    EXPECT_FALSE(ring.try_pop(v));
}

// Stamps a record with its sender and sequence number.
CommandRecord numbered(int sender, int seq) {
    // The sender id goes into the channel, so it must stay within 0..15; the sequence number
    // overwrites value after encoding.
    CommandRecord r = encode_msg(MidiMessage::note_on(sender, 60, 1), nullptr, 0);
    r.value = seq;
    return r;
}

class CommandWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        // The writer gets the writing end and a ring of 1024 records; tests read only from
        // fds_[0].
        writer_ = std::make_unique<CommandWriter>(fds_[1], 1024);
    }
    void TearDown() override {
        writer_.reset();
        if (fds_[0] >= 0) ::close(fds_[0]);
    }
    // Reads records until `count` arrived or the stream ends.
    std::vector<CommandRecord> read_records(std::size_t count) {
        std::vector<CommandRecord> out;
        std::vector<unsigned char> buf;
        unsigned char chunk[8192];
        while (out.size() < count) {
            // Records can arrive split across reads; bytes after the last whole record stay in buf
            // until the next read completes them.
            const ssize_t n = ::read(fds_[0], chunk, sizeof chunk);
            // End of file or an error ends the loop early, so a caller may ask for more records
            // than will come: the shutdown test asks for 1000 and gets 100.
            if (n <= 0) break;
            buf.insert(buf.end(), chunk, chunk + n);
            std::size_t used = 0;
            for (; buf.size() - used >= sizeof(CommandRecord); used += sizeof(CommandRecord)) {
                CommandRecord r;
                std::memcpy(&r, buf.data() + used, sizeof r);
                out.push_back(r);
            }
            buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(used));
        }
        return out;
    }
    int fds_[2] = {-1, -1};
    std::unique_ptr<CommandWriter> writer_;
};

TEST_F(CommandWriterTest, ConcurrentSendersKeepTheirOwnOrder) {
    constexpr int PER_SENDER = 20000;
    std::thread reader_thread;
    std::vector<CommandRecord> got;
    // The reader runs at the same time as the senders, so the socket drains while they push.
    reader_thread = std::thread([&] { got = read_records(2 * PER_SENDER); });
    auto sender = [this](int id) {
        for (int i = 0; i < PER_SENDER;) {
            if (writer_->put(numbered(id, i))) ++i;
            else std::this_thread::yield();  // full ring: this test wants every record
        }
    };
    std::thread a(sender, 1), b(sender, 2);
    a.join();
    b.join();
    reader_thread.join();
    ASSERT_EQ(got.size(), 2u * PER_SENDER);
    // Indexed by sender id, 1 or 2; slot 0 is unused. Order is checked per sender only, and
    // interleaving between the two senders is free.
    int next[3] = {0, 0, 0};
    for (const CommandRecord& r : got) {
        ASSERT_TRUE(r.channel == 1 || r.channel == 2);
        ASSERT_EQ(r.value, next[r.channel]) << "sender " << int(r.channel);
        ++next[r.channel];
    }
}

TEST_F(CommandWriterTest, AStalledReaderDoesNotHoldUpTheSenders) {
    // Seven times what ring (1024) and socket buffer together hold, while
    // nobody reads, as a child still loading its SoundFont: the writer's
    // backlog must take it all, in order. A sender that finds the ring full
    // retries here, only to stay independent of how quickly the writer
    // thread gets a core on a loaded machine.
    constexpr int TOTAL = 7200;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < TOTAL; ++i) {
        while (!writer_->put(numbered(0, i))) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "writer stopped taking records at " << i;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Reading starts only after every put has returned, so the writer must have held all 7200
    // records meanwhile.
    const std::vector<CommandRecord> got = read_records(TOTAL);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(TOTAL));
    for (int i = 0; i < TOTAL; ++i) ASSERT_EQ(got[i].value, i);
}

TEST_F(CommandWriterTest, AGonePeerMeansDropsNotSignals) {
    ::close(fds_[0]);
    fds_[0] = -1;
    // The first records may still be taken before the writer notices; from
    // then on everything is dropped, and no SIGPIPE ends this process.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Keeps feeding records so the writer tries a write and meets the closed peer; the 5 s
    // deadline bounds the wait.
    while (!writer_->dead() && std::chrono::steady_clock::now() < deadline) {
        writer_->put(numbered(0, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writer_->dead());
    const std::uint64_t before = writer_->dropped();
    // Once the writer is dead, put refuses, and each refused record adds one to dropped.
    EXPECT_FALSE(writer_->put(numbered(0, 1)));
    EXPECT_EQ(writer_->dropped(), before + 1);
}

TEST_F(CommandWriterTest, ShutdownFlushesThenEndsTheStream) {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(writer_->put(numbered(0, i)));
    // The writer gets up to 1000 ms to flush; after that, put refuses and the reader sees end of
    // file after record 99.
    writer_->shutdown(std::chrono::milliseconds(1000));
    EXPECT_FALSE(writer_->put(numbered(0, 100)));
    const std::vector<CommandRecord> got = read_records(1000);  // returns at end of file
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got.back().value, 99);
}

// --- What the child does with each command (fake library) ---

class ChildCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_fs_log_path(log_path_ = test::make_temp_dir("child-cmd") + "/fluidsynth.log");
        // The synth uses the fake API, and the calls made while building it are cleared on the
        // next line, so tests compare only what apply causes.
        synth_ = std::make_unique<FluidGMInternalSynth>("/sf/x.sf2", 44100, 0.5, FluidAudioOutput{"none", ""}, &api_);
        fake_.clear();
    }
    // Resets the log path so later tests do not write into this test's temporary directory.
    void TearDown() override { set_fs_log_path(""); }
    CommandOutcome apply(const CommandRecord& r) { return apply_synth_command(*synth_, r); }
    CommandOutcome apply(const MidiMessage& m) { return apply(encode_msg(m, nullptr, 0)); }

    std::string log_path_;
    FakeFluid fake_;
    // Declared after fake_ because it is initialised from it, and members initialise in
    // declaration order.
    FluidApi api_ = fake_.api();
    std::unique_ptr<FluidGMInternalSynth> synth_;
};

TEST_F(ChildCommandTest, MessagesReachTheSynthByKind) {
    MidiMessage sysex;
    sysex.type = MsgType::sysex;
    const std::uint8_t gs_reset[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41};
    // Velocity 0 becomes a noteoff call that carries only the channel and key.
    apply(MidiMessage::note_on(3, 60, 0));  // velocity 0 is a note-off
    apply(MidiMessage::note_on(3, 60, 90));
    apply(MidiMessage::note_off(3, 60, 40));
    apply(MidiMessage::control_change(1, 64, 127));
    // The signed bend is shifted into the synth's range: -8192 + 8192 = 0.
    apply(MidiMessage::pitchwheel(2, -8192));
    apply(MidiMessage::aftertouch(2, 50));  // no such synth call: ignored
    apply(MidiMessage::polytouch(2, 60, 50));
    apply(encode_msg(sysex, gs_reset, sizeof gs_reset));  // logged, no effect
    // Eight applies give five calls: aftertouch, polytouch and the SysEx reach no synth call.
    EXPECT_EQ(fake_.calls, (std::vector<FluidCall>{{"noteoff", {3, 60}},
                                                   {"noteon", {3, 60, 90}},
                                                   {"noteoff", {3, 60}},
                                                   {"cc", {1, 64, 127}},
                                                   {"pitch_bend", {2, 0}}}));
    // The SysEx leaves only a log line that carries its 9-byte length.
    EXPECT_NE(test::read_text(log_path_).find("ignore SysEx len=9"), std::string::npos);
}

TEST_F(ChildCommandTest, AudioDefaultsFillMissingKeys) {
    struct Case {
        const char* what;
        AudioCommand audio;
        std::vector<FluidCall> expected;
    };
    AudioCommand room_only;
    room_only.reverb = true;
    room_only.room = 0.8;
    AudioCommand empty_chorus;
    empty_chorus.chorus = true;
    AudioCommand all;
    all.gain = 0.7;
    all.reverb = true;
    all.chorus = true;
    all.nr = 3;
    all.type = 1;
    // The missing reverb values become 0.0, 50.0 and 0.5, and a missing room becomes 0.2. The
    // missing chorus values become 0, 0.1, 0.1, 0.0 and 0. Gain is always applied first, then
    // reverb, then chorus.
    const Case cases[] = {
        {"reverb room only", room_only,
         {{"setint synth.reverb.active", {1}}, {"set_reverb", {0.8, 0.0, 50.0, 0.5}}}},
        {"empty chorus", empty_chorus,
         {{"setint synth.chorus.active", {1}}, {"set_chorus", {0, 0.1, 0.1, 0.0, 0}}}},
        {"gain, then reverb, then chorus", all,
         {{"setnum synth.gain", {0.7}},
          {"setint synth.reverb.active", {1}},
          {"set_reverb", {0.2, 0.0, 50.0, 0.5}},
          {"setint synth.chorus.active", {1}},
          {"set_chorus", {3, 0.1, 0.1, 0.0, 1}}}},
        {"nothing", AudioCommand{}, {}},
    };
    for (const Case& c : cases) {
        fake_.clear();
        // Every audio record, even an empty one, lets the child go on to the next command.
        EXPECT_EQ(apply(encode_audio(c.audio)), CommandOutcome::next);
        EXPECT_EQ(fake_.calls, c.expected) << c.what;
    }
}

TEST_F(ChildCommandTest, AValueThatIsNoNumberAbandonsTheRest) {
    AudioCommand a;
    a.gain = 0.9;
    a.reverb = true;
    // A NaN damping stops everything from reverb on, even the setint that would turn reverb on;
    // the gain set before it stays applied.
    a.damping = std::nan("");
    a.chorus = true;
    apply(encode_audio(a));
    EXPECT_EQ(fake_.calls, (std::vector<FluidCall>{{"setnum synth.gain", {0.9}}}));
}

TEST_F(ChildCommandTest, PanicCloseAndUnknownCommands) {
    EXPECT_EQ(apply(encode_simple(CommandKind::panic)), CommandOutcome::next);
    // A panic is carried out as 32 controller calls and no other kind of call.
    EXPECT_EQ(fake_.of("cc").size(), 32u);
    CommandRecord unknown = encode_simple(CommandKind::panic);
    // 42 is no known kind: the child makes no synth call and goes on to the next command.
    unknown.kind = static_cast<CommandKind>(42);
    fake_.clear();
    EXPECT_EQ(apply(unknown), CommandOutcome::next);
    EXPECT_TRUE(fake_.calls.empty());
    // Only the close command ends the command loop.
    EXPECT_EQ(apply(encode_simple(CommandKind::close)), CommandOutcome::close);
}

}  // namespace
}  // namespace tolvo

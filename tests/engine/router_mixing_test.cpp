// The output path and the live mix, against a port that records what it is
// handed.

#include <gtest/gtest.h>

#include <optional>

#include "core/families.h"
#include "engine/midi_router.h"
#include "engine/ports/multi_out_port.h"
#include "support/router_recording_port.h"

namespace tolvo {
namespace {

using test::ByteList;
using test::RecordingPort;
using test::SendLog;
using Bytes = std::vector<std::uint8_t>;

// Each test gets a fresh router whose output is a RecordingPort; the log is held through a shared
// pointer, so the test can still read it after the router has taken ownership of the port.
class RouterMix : public ::testing::Test {
protected:
    void SetUp() override { router.set_out_port(std::make_unique<RecordingPort>(log)); }

    // The value of the last controller `control` sent on `ch`, if any.
    std::optional<int> last_cc(int ch, int control) const {
        // Scans the whole log and keeps overwriting, so the result is the latest matching send.
        // Only three-byte messages whose status is exactly 0xB0 plus the channel count.
        std::optional<int> v;
        for (const Bytes& b : log->bytes())
            if (b.size() == 3 && b[0] == 0xB0 + ch && b[1] == control) v = b[2];
        return v;
    }
    // Feeds messages as the pump would after the worker played them.
    void played(std::initializer_list<MidiMessage> msgs) {
        // Calls the router's handler directly on the test thread, with no worker, so the channel
        // record and any resend are done by the time this returns.
        for (const MidiMessage& m : msgs) router._handle_qmidi_message(m);
    }
    // A program whose family is `f` (the table decides which).
    static int program_of_family(int f) {
        // Returns the lowest program from 0 to 127 that maps to `f`, or -1 when none does; the
        // volume test asserts against -1 before using the result.
        for (int p = 0; p < 128; ++p)
            if (map_program_to_family(p) == f) return p;
        return -1;
    }

    std::shared_ptr<SendLog> log = std::make_shared<SendLog>();
    MidiRouter router;
};

// Worked cases: 125 + 5 clamps to 127; channel 9 (status 0x99) keeps 125; 1 - 3 clamps to 0; 60 +
// 2 gives 62. The controller and poly-pressure cases show that a second byte of 60 is left alone
// on non-note messages.
TEST_F(RouterMix, TransposeAppliesToNotesOffTheDrumChannelAndClampsAtTheEdges) {
    struct Case {
        int transpose;
        MidiMessage msg;
        Bytes expected;
    } cases[] = {
        {5, MidiMessage::note_on(0, 125, 90), {0x90, 127, 90}},
        {5, MidiMessage::note_on(9, 125, 90), {0x99, 125, 90}},
        {-3, MidiMessage::note_off(2, 1, 0), {0x82, 0, 0}},
        {2, MidiMessage::note_off(2, 60, 0), {0x82, 62, 0}},
        {7, MidiMessage::control_change(0, 60, 5), {0xB0, 60, 5}},
        {7, MidiMessage::polytouch(0, 60, 5), {0xA0, 60, 5}},
    };
    for (const Case& c : cases) {
        // Setting the transpose sends a panic of its own, so the log is cleared after it and
        // before the single send under test.
        router.set_transpose(c.transpose);
        log->clear();
        router._send_to_output(c.msg);
        EXPECT_EQ(log->bytes(), ByteList{c.expected}) << "transpose " << c.transpose;
    }
}

TEST_F(RouterMix, SetTransposeSilencesEverythingBeforeTheNewPitchApplies) {
    router.set_transpose(2);
    const ByteList sent = log->bytes();
    // Sixteen channels times two messages: for each channel in order 0 to 15, CC 120 (all sound
    // off) comes first, then CC 123 (all notes off).
    ASSERT_EQ(sent.size(), 32u);
    for (int ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(sent[2 * ch], (Bytes{static_cast<std::uint8_t>(0xB0 + ch), 120, 0}));
        EXPECT_EQ(sent[2 * ch + 1], (Bytes{static_cast<std::uint8_t>(0xB0 + ch), 123, 0}));
    }
    EXPECT_EQ(router.transpose_value(), 2);
}

// Sees the router's transpose at the moment the panic begins: a note the
// worker sends between the panic and the new value would keep the old pitch
// while its note-off gets the new one, and hang.
class PanicWatchPort : public RecordingPort {
public:
    PanicWatchPort(std::shared_ptr<SendLog> log, const MidiRouter& router) : RecordingPort(std::move(log)), router_(router) {}
    // Only the first CC 120 is recorded, which is the start of the panic; later panic messages
    // leave the captured value alone.
    bool send(const MidiMessage& msg, const std::uint8_t* payload, std::size_t size) noexcept override {
        if (!transpose_at_panic && msg.type == MsgType::control_change && msg.control() == 120)
            transpose_at_panic = router_.transpose_value();
        return RecordingPort::send(msg, payload, size);
    }
    std::optional<int> transpose_at_panic;

private:
    const MidiRouter& router_;
};

TEST_F(RouterMix, NewTransposeIsInForceBeforeThePanicGoesOut) {
    auto port = std::make_unique<PanicWatchPort>(log, router);
    // The reference is taken before the unique pointer is moved into the router. The router then
    // owns the port, and the reference stays valid as long as the router lives.
    PanicWatchPort& watch = *port;
    router.set_out_port(std::move(port));
    router.set_transpose(3);
    ASSERT_TRUE(watch.transpose_at_panic.has_value());
    EXPECT_EQ(*watch.transpose_at_panic, 3);
}

TEST_F(RouterMix, MuteFilterLetsOnlyWhatEndsSoundThrough) {
    // Only channel 4 is muted. What must pass is whatever can end a sound: note-on with velocity
    // 0, note-off, sustain off (CC 64 with 0), and CC 120, 121 and 123. Volume (7), expression
    // (11) and bank select (0) are dropped; program change, pitch wheel and channel pressure pass.
    router.set_channel_active(4, false);
    struct Case {
        MidiMessage msg;
        bool dropped;
    } cases[] = {
        {MidiMessage::note_on(4, 60, 100), true},
        {MidiMessage::note_on(4, 60, 0), false},
        {MidiMessage::note_off(4, 60), false},
        {MidiMessage::control_change(4, 64, 0), false},
        {MidiMessage::control_change(4, 120, 0), false},
        {MidiMessage::control_change(4, 121, 0), false},
        {MidiMessage::control_change(4, 123, 0), false},
        {MidiMessage::control_change(4, 7, 100), true},
        {MidiMessage::control_change(4, 11, 100), true},
        {MidiMessage::control_change(4, 0, 1), true},
        {MidiMessage::program_change(4, 5), false},
        {MidiMessage::pitchwheel(4, 100), false},
        {MidiMessage::aftertouch(4, 10), false},
        {MidiMessage::note_on(5, 60, 100), false},  // another channel
    };
    for (const Case& c : cases) EXPECT_EQ(router._should_mute_message(c.msg), c.dropped) << type_name(c.msg.type);

    log->clear();
    // The muted note-on returns false and reaches no port. Passing true as the second argument
    // skips the filter, and _send_direct skips it too, so exactly two messages are logged.
    EXPECT_FALSE(router._send_to_output(MidiMessage::note_on(4, 60, 100)));
    EXPECT_TRUE(router._send_to_output(MidiMessage::note_on(4, 60, 100), true));  // bypass
    EXPECT_TRUE(router._send_direct(MidiMessage::note_on(4, 61, 100)));
    EXPECT_EQ(log->size(), 2u);
}

TEST_F(RouterMix, WithoutAPortNothingIsSentOrRecorded) {
    // Setting a null port closes the previous RecordingPort, which the closed flag on the log
    // confirms. After that, every send path returns false and played controllers are not stored.
    router.set_out_port(nullptr);
    EXPECT_FALSE(router._send_to_output(MidiMessage::note_on(0, 60, 100)));
    EXPECT_FALSE(router._send_direct(MidiMessage::note_on(0, 60, 100)));
    EXPECT_FALSE(router._handle_qmidi_message(MidiMessage::control_change(0, 7, 90)));
    EXPECT_FALSE(router.channel_state[0].volume.has_value());
    router.panic();  // must not fail
    EXPECT_TRUE(log->closed);
}

struct VolumeCase {
    const char* name;
    bool normalize;
    std::optional<int> drum_volume;
    int channel;
    // Family -1 means the channel gets no program change, so only the melody slider, or no slider
    // at all, applies.
    int family;  // -1: no program change on the channel
    int raw_volume;
    int family_slider;
    int melody_slider;
    int expected;
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class RouterVolume : public RouterMix, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(RouterVolume, EffectiveVolumeFollowsSlidersAndNormalization) {
    // The order matters: normalization and the drum volume are set first, then the program and the
    // sliders, and the raw volume is sent last, so the single CC 7 that is checked reflects all of
    // them.
    const VolumeCase& c = GetParam();
    router.set_normalize_enabled(c.normalize);
    if (c.drum_volume) played({MidiMessage::control_change(9, 7, *c.drum_volume)});
    if (c.family >= 0) {
        const int program = program_of_family(c.family);
        ASSERT_GE(program, 0);
        played({MidiMessage::program_change(c.channel, program)});
        router.set_family_volume(c.family, c.family_slider);
    }
    router.set_family_volume(MELODY_FAMILY_INDEX, c.melody_slider);
    played({MidiMessage::control_change(c.channel, 7, c.raw_volume)});
    EXPECT_EQ(last_cc(c.channel, 7), c.expected);
    EXPECT_EQ(router.channel_state[c.channel].volume, c.raw_volume);
    EXPECT_EQ(router.channel_state[c.channel].volume_adjusted, c.expected);
}

// Traced cases: 100 * 64/127 = 50.4 -> 50. With drums at 100 the factor is 127/100 = 1.27, so 80
// -> 101.6 -> 102. With drums at 20 the factor is 6.35, capped at 4, so 20 * 4 = 80. A drum volume
// that is missing or zero leaves 80 as it is. Channel 9 with no program ignores a drum slider of
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouterVolume,
    ::testing::Values(VolumeCase{"family_slider_half", false, std::nullopt, 0, 1, 100, 64, 127, 50},
                      VolumeCase{"normalized_by_drums", true, 100, 0, 1, 80, 127, 127, 102},
                      VolumeCase{"normalize_without_drum_volume", true, std::nullopt, 0, 1, 80, 127, 127, 80},
                      VolumeCase{"normalize_with_drum_volume_zero", true, 0, 0, 1, 80, 127, 127, 80},
                      VolumeCase{"normalize_caps_at_four", true, 20, 0, 1, 20, 127, 127, 80},
                      VolumeCase{"melody_slider_zero", false, std::nullopt, 3, 1, 100, 127, 0, 0},
                      VolumeCase{"melody_full_family_half", false, std::nullopt, 3, 1, 100, 64, 127, 50},
                      VolumeCase{"melody_channel_without_family", false, std::nullopt, 3, -1, 100, 127, 64, 50},
                      VolumeCase{"drums_without_program_ignore_drum_slider", false, std::nullopt, 9, -1, 100, 0, 127,
                                 100}),
    [](const ::testing::TestParamInfo<VolumeCase>& info) { return std::string(info.param.name); });

TEST_F(RouterMix, DrumProgramChangeMakesTheDrumSliderCount) {
    // Program 25 on channel 9 puts the drums in family 0. Once that happens, the family-0 slider
    // scales the drum volume: 100 * 64/127 = 50.4 -> 50.
    played({MidiMessage::program_change(9, 25), MidiMessage::control_change(9, 7, 100)});
    EXPECT_EQ(router.channel_state[9].family, 0);
    router.set_family_volume(0, 64);
    EXPECT_EQ(last_cc(9, 7), 50);
}

TEST_F(RouterMix, FamilySliderValuesAreClampedAndBadIndicesIgnored) {
    int emitted = 0;
    QObject::connect(&router, &MidiRouter::state_changed, [&] { ++emitted; });
    // Values are clamped to 0..127, and 64.9 is truncated to 64. Each accepted call emits
    // state_changed once; indices 8 and -1 are ignored and emit nothing.
    router.set_family_volume(2, 200);
    EXPECT_EQ(router.family_volume_value(2), 127);
    router.set_family_volume(2, -5);
    EXPECT_EQ(router.family_volume_value(2), 0);
    router.set_family_volume(2, 64.9);
    EXPECT_EQ(router.family_volume_value(2), 64);
    EXPECT_EQ(emitted, 3);
    router.set_family_volume(8, 10);
    router.set_family_volume(-1, 10);
    EXPECT_EQ(emitted, 3);
}

TEST_F(RouterMix, DrumVolumeChangeWithNormalizationResendsEveryKnownVolume) {
    router.set_normalize_enabled(true);
    played({MidiMessage::control_change(0, 7, 50), MidiMessage::control_change(5, 7, 60)});
    log->clear();
    // A drum CC 7 under normalization changes the factor, so every channel with a known volume is
    // sent again at the new factor. The drum channel itself becomes 100 * 1.27 = 127.
    played({MidiMessage::control_change(9, 7, 100)});
    EXPECT_EQ(last_cc(0, 7), 64);  // round(50 * 1.27) = 63.5 -> 64
    EXPECT_EQ(last_cc(5, 7), 76);  // round(60 * 1.27) = 76.2
    EXPECT_EQ(last_cc(9, 7), 127);
    EXPECT_DOUBLE_EQ(router.normalize_factor, 1.27);
}

TEST_F(RouterMix, MuteAndUnmuteRestoreTheVolumeAndExpressionFromBeforeTheMute) {
    played({MidiMessage::control_change(2, 7, 90), MidiMessage::control_change(2, 11, 80)});
    log->clear();
    // A mute sends volume and expression as zero and records an adjusted volume of 0. The raw
    // values 90 and 80 are kept so the unmute can restore them.
    router.set_channel_active(2, false);
    EXPECT_EQ(log->bytes(), (ByteList{{0xB2, 7, 0}, {0xB2, 11, 0}}));
    EXPECT_EQ(router.channel_state[2].volume_adjusted, 0);

    // The song's controllers on the muted channel are neither sent nor kept.
    log->clear();
    // Neither path gets through: the filter drops the direct send, and the played message leaves
    // the stored volume at 90, so it cannot change what the unmute restores.
    router._send_to_output(MidiMessage::control_change(2, 7, 30));
    played({MidiMessage::control_change(2, 7, 30)});
    EXPECT_TRUE(log->bytes().empty());
    EXPECT_EQ(router.channel_state[2].volume, 90);

    router.set_channel_active(2, true);
    EXPECT_EQ(log->bytes(), (ByteList{{0xB2, 7, 90}, {0xB2, 11, 80}}));
}

TEST_F(RouterMix, UnmutingAChannelMutedBeforeItsSongSetLevelsRestoresDefaults) {
    // Nothing set a volume on channel 6 before the mute, so the unmute falls back to 100 and 127
    // and the raw volume stays empty.
    router.set_channel_active(6, false);
    log->clear();
    router.set_channel_active(6, true);
    // The hard reset's volume and full expression, not the mute's zeros.
    EXPECT_EQ(log->bytes(), (ByteList{{0xB6, 7, 100}, {0xB6, 11, 127}}));
    EXPECT_FALSE(router.channel_state[6].volume.has_value());
}

TEST_F(RouterMix, PlayedMessagesUpdateTheChannelRecord) {
    // A program change stores the program, derives its family through map_program_to_family, and
    // marks the channel as active.
    played({MidiMessage::program_change(1, 33)});
    EXPECT_EQ(router.channel_state[1].program, 33);
    EXPECT_EQ(router.channel_state[1].family, map_program_to_family(33));
    EXPECT_TRUE(router.channel_state[1].last_activity.has_value());

    // Volume and expression do not count as activity; notes do.
    router.channel_state[7].last_activity.reset();
    // The handler returns true for a channel message it took. Expression leaves last_activity
    // empty, while a note-on, even at velocity 1, sets it.
    EXPECT_TRUE(router._handle_qmidi_message(MidiMessage::control_change(7, 11, 70)));
    EXPECT_FALSE(router.channel_state[7].last_activity.has_value());
    EXPECT_TRUE(router._handle_qmidi_message(MidiMessage::note_on(7, 60, 1)));
    EXPECT_TRUE(router.channel_state[7].last_activity.has_value());

    MidiMessage sysex;
    sysex.type = MsgType::sysex;
    // Neither SysEx nor meta messages are handled as channel messages, so both return false.
    EXPECT_FALSE(router._handle_qmidi_message(sysex));
    EXPECT_FALSE(router._handle_qmidi_message(MidiMessage::meta_message(MetaKind::text, 1)));
}

TEST(MultiOutPort, AFailingMemberDoesNotKeepTheOthersFromTheMessage) {
    auto good = std::make_shared<SendLog>();
    auto bad = std::make_shared<SendLog>();
    std::vector<std::unique_ptr<OutputPort>> members;
    // The third constructor argument makes that member fail every send. The multi port still
    // reports true as long as at least one member takes the message, joins the member names with
    // ", ", and closes every member on close.
    members.push_back(std::make_unique<RecordingPort>(bad, "bad", true));
    members.push_back(std::make_unique<RecordingPort>(good, "good"));
    MultiOutPort multi(std::move(members));
    // Taken by one member counts as sent, so a caller that stops at a
    // failure does not cut the healthy member off.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(multi.send(MidiMessage::note_on(0, 60 + i, 100), nullptr, 0));
    EXPECT_EQ(good->size(), 3u);
    EXPECT_EQ(multi.name(), "bad, good");
    multi.close();
    EXPECT_TRUE(good->closed && bad->closed);

    std::vector<std::unique_ptr<OutputPort>> dead;
    dead.push_back(std::make_unique<RecordingPort>(bad, "bad", true));
    dead.push_back(std::make_unique<RecordingPort>(bad, "worse", true));
    // When every member fails, the multi port's send fails as well.
    EXPECT_FALSE(MultiOutPort(std::move(dead)).send(MidiMessage::note_on(0, 60, 100), nullptr, 0));
}

TEST(MultiOutPort, StopCleanUpReachesTheHealthyMemberWhole) {
    auto good = std::make_shared<SendLog>();
    auto bad = std::make_shared<SendLog>();
    std::vector<std::unique_ptr<OutputPort>> members;
    members.push_back(std::make_unique<RecordingPort>(bad, "dead synth", true));
    members.push_back(std::make_unique<RecordingPort>(good, "good"));
    MidiRouter router;
    router.set_out_port(std::make_unique<MultiOutPort>(std::move(members)));
    // The healthy member receives all 160 messages: a panic (32), six clean-up messages on each of
    // 16 channels (96), and a second panic (32). Among them is one pitch-wheel reset per channel.
    router.stop_playback();
    // Two panics of 32 and the six clean-up messages on each channel.
    EXPECT_EQ(good->size(), 32u + 96u + 32u);
    EXPECT_EQ(test::filter_status(good->bytes(), 0xE0).size(), 16u);
}

}  // namespace
}  // namespace tolvo

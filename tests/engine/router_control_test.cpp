// The control surface, through the same queue and pump the input thread
// feeds in the program.

#include <gtest/gtest.h>

#include "core/families.h"
#include "engine/midi_router.h"
#include "support/router_recording_port.h"

namespace tolvo {
namespace {

using test::ByteList;
using test::RecordingPort;
using test::SendLog;

// Records what the router sends to its output port and what it signals (control actions, surface
// activity strings and a count of state changes), so each test can check all three after feeding
// the surface.
class RouterControl : public ::testing::Test {
protected:
    void SetUp() override {
        router.set_out_port(std::make_unique<RecordingPort>(log));
        QObject::connect(&router, &MidiRouter::control_action,
                         [this](const QString& a) { actions.push_back(a.toStdString()); });
        QObject::connect(&router, &MidiRouter::nano_activity,
                         [this](const QString& a) { activity.push_back(a.toStdString()); });
        QObject::connect(&router, &MidiRouter::state_changed, [this] { ++state_changes; });
    }
    // Gives each message to the surface callback, then runs one process_events, so by the time it
    // returns every message given has been handled in the order given.
    void surface(std::initializer_list<MidiMessage> msgs) {
        for (const MidiMessage& m : msgs) router._nano_callback(m);
        router.process_events();
    }

    std::shared_ptr<SendLog> log = std::make_shared<SendLog>();
    MidiRouter router;
    std::vector<std::string> actions;
    std::vector<std::string> activity;
    int state_changes = 0;
};

TEST_F(RouterControl, FaderSetsItsFamilyAndSendsTheNewVolumes) {
    // Takes the first program number that maps to family 3; program stays -1 if none does.
    int program = -1;
    for (int p = 0; p < 128 && program < 0; ++p)
        if (map_program_to_family(p) == 3) program = p;
    // Channel 5 then plays a family 3 program at volume 100, so moving fader 3 must rewrite that
    // channel's volume.
    router._handle_qmidi_message(MidiMessage::program_change(5, program));
    router._handle_qmidi_message(MidiMessage::control_change(5, 7, 100));
    // Clears the log so only the messages the fader causes remain.
    log->clear();

    surface({MidiMessage::control_change(0, 3, 64)});
    EXPECT_EQ(router.family_volume_value(3), 64);
    // Fader value 64 and the channel's volume 100 give volume 50 on channel 5 (status 0xB5).
    EXPECT_EQ(log->bytes(), (ByteList{{0xB5, 7, 50}}));
    EXPECT_EQ(activity, std::vector<std::string>{"CC03:64"});
    EXPECT_TRUE(actions.empty());
    EXPECT_GE(state_changes, 1);
}

TEST_F(RouterControl, MelodyFaderAtZeroSilencesChannelFour) {
    router._handle_qmidi_message(MidiMessage::control_change(MELODY_CHANNEL, 7, 90));
    log->clear();
    // Surface controller 7 is the melody fader; at 0 it sends volume 0 with status 0xB3,
    // zero-based channel 3.
    surface({MidiMessage::control_change(0, 7, 0)});
    EXPECT_EQ(log->bytes(), (ByteList{{0xB3, 7, 0}}));
}

TEST_F(RouterControl, ButtonsActOnPressOnly) {
    struct Case {
        int control;
        const char* action;
    } cases[] = {{41, "toggle_play"}, {42, "stop"},      {44, "next"},        {45, "panic"},
                 {60, "tempo_reset"}, {61, "tempo_down"}, {62, "tempo_up"}};
    for (const Case& c : cases) {
        actions.clear();
        // Each button is sent pressed (127) then released (0); exactly one action is expected, so
        // the release must not fire a second one.
        surface({MidiMessage::control_change(0, c.control, 127), MidiMessage::control_change(0, c.control, 0)});
        EXPECT_EQ(actions, std::vector<std::string>{c.action}) << c.control;
    }
}

TEST_F(RouterControl, OtherControllersOnlyReportActivity) {
    const int before = router.family_volume_value(0);
    // Controller 43 on channel 2 maps to no fader here: it only shows up as activity and leaves
    // family 0's volume as it was.
    surface({MidiMessage::control_change(2, 43, 127)});
    EXPECT_EQ(activity, std::vector<std::string>{"CC43:127"});
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(router.family_volume_value(0), before);
    // The controller's own MIDI channel lights up in the channel table.
    EXPECT_TRUE(router.channel_state[2].last_activity.has_value());
}

TEST_F(RouterControl, NotesFromTheSurfaceDoNothing) {
    log->clear();
    state_changes = 0;
    // Note and pitch-wheel messages give no activity, no action, no state change and no output.
    surface({MidiMessage::note_on(0, 60, 100), MidiMessage::pitchwheel(0, 100)});
    EXPECT_TRUE(activity.empty());
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(state_changes, 0);
    EXPECT_TRUE(log->bytes().empty());
}

TEST_F(RouterControl, ABurstIsHandledInOnePumpInArrivalOrder) {
    // 500 values cycling through 0 to 127, then 33, all queued before one pump: the final volume
    // 33 shows the last message was handled last, and 501 activity entries show none were lost.
    for (int v = 0; v < 500; ++v) router._nano_callback(MidiMessage::control_change(0, 1, v % 128));
    router._nano_callback(MidiMessage::control_change(0, 1, 33));
    router.process_events();
    EXPECT_EQ(activity.size(), 501u);
    EXPECT_EQ(router.family_volume_value(1), 33);
    EXPECT_EQ(router.event_queue().size(), 0u);
}

}  // namespace
}  // namespace tolvo

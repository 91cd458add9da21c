// Device selection: how the lists are filled, how a stored choice is found
// again, the output picker, and the router restart that applies a choice.
// Port names come from a script here; the JACK tests use real ports.
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <signal.h>

#include "gui/widgets/device_combo.h"
#include "gui/window/window_theme.h"
#include "synth/internal_synth_child.h"
#include "support/router_recording_port.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

// First entry of the output list; choosing it opens the output picker rather than naming a port,
// and the stored-choice tests expect it at index 0.
const QString MULTIPLE = QStringLiteral("Multiple…");
// Second entry of the output list, and also the text stored in settings when it is chosen, so it
// is matched by its full entry text.
const QString VIRTUAL = QStringLiteral("Virtual Output: TOLVO_OUT");

// Builds a DeviceSelection on its own against a MidiRouter, with port lists taken from the inputs
// and outputs vectors and dialogs answered from a script, so no main window is needed.
class Devices : public ::testing::Test {
protected:
    // Each test gets its own temporary data folder and default settings, so stored choices from
    // one test cannot leak into the next.
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        qputenv("TOLVO_DATA_DIR", QFile::encodeName(data_.path()));
        settings() = Settings{};
    }

    // The lister's lambdas read inputs and outputs each time they are called, so a test can change
    // the vectors after make() and the next refresh sees them. Every router_restarted emission is
    // counted, and the lists are filled once here; the tests expect that filling alone restarts
    // nothing.
    DeviceSelection& make() {
        PortLister lister{[this] { return inputs; }, [this] { return outputs; }};
        selection = new DeviceSelection(router, dialogs, &host, lister);
        QObject::connect(selection, &DeviceSelection::router_restarted, [this] { ++restarts; });
        selection->_populate_devices();
        return *selection;
    }

    // What a user's pick in the list does: the selection moves (when it is
    // another entry), then the combo reports the activation.
    static void choose(QComboBox* combo, const QString& text) {
        // Exact, case-sensitive match, so the case_differs entry "usb midi 2" is never taken for
        // "USB MIDI 2".
        const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        ASSERT_GE(index, 0) << text.toStdString();
        // setCurrentIndex does not emit activated, so the signal is emitted by hand. It is emitted
        // even when the index did not change, which is how the reconnect-on-same-entry tests reach
        // the code.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // Lets the 10 ms delayed restarts run.
    static void settle() { QTest::qWait(40); }

    QStringList combo_texts(QComboBox* combo) const {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        return out;
    }

    QTemporaryDir data_;
    ScriptedDialogs dialogs;
    MidiRouter router;
    QWidget host;
    DeviceSelection* selection = nullptr;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    int restarts = 0;
};

// One stored-choice scenario: the offered outputs, the stored single output and multiple-output
// list, and the entry text that must end up selected.
struct StoredChoiceCase {
    const char* name;
    std::vector<std::string> outputs;
    std::string midi_output;
    std::vector<std::string> midi_outputs;
    const char* selected;
};

class DevicesStoredChoice : public Devices, public ::testing::WithParamInterface<StoredChoiceCase> {};

TEST_P(DevicesStoredChoice, IsSelectedAgainWhenTheListsAreFilled) {
    const StoredChoiceCase& c = GetParam();
    outputs = c.outputs;
    settings().midi_output = c.midi_output;
    settings().midi_outputs = c.midi_outputs;
    DeviceSelection& d = make();
    // The stored choice is selected, while Multiple and Virtual stay the first two entries
    // whatever is stored.
    EXPECT_EQ(d.combo_output->currentText(), QString::fromUtf8(c.selected));
    EXPECT_EQ(combo_texts(d.combo_output).mid(0, 2), (QStringList{MULTIPLE, VIRTUAL}));
    EXPECT_EQ(restarts, 0) << "filling the lists restarted the router";
    EXPECT_TRUE(dialogs.picker_calls.empty());
}

const std::string INTERNAL = INTERNAL_TSF_NAME;

// Traces: renumbered_port stores "USB MIDI", which is gone, and "USB MIDI 2" is selected instead.
// When nothing usable is stored, the internal synthesizer is taken if offered, else Virtual. A
// stored Virtual wins even over an offered synthesizer.
INSTANTIATE_TEST_SUITE_P(
    Rules, DevicesStoredChoice,
    ::testing::Values(
        StoredChoiceCase{"exact_name", {"USB MIDI", "USB MIDI 2"}, "USB MIDI 2", {}, "USB MIDI 2"},
        StoredChoiceCase{"renumbered_port", {"Piano", "USB MIDI 2"}, "USB MIDI", {}, "USB MIDI 2"},
        StoredChoiceCase{"case_differs", {"usb midi 2"}, "USB MIDI", {}, "usb midi 2"},
        StoredChoiceCase{"several_outputs", {"A", "B"}, "A", {"A", "B"}, "Multiple…"},
        StoredChoiceCase{"nothing_stored_synth_offered", {"A", INTERNAL}, "", {}, INTERNAL_TSF_NAME},
        StoredChoiceCase{"stored_port_gone_synth_offered", {INTERNAL}, "Gone", {}, INTERNAL_TSF_NAME},
        StoredChoiceCase{"nothing_stored_no_synth", {"A"}, "", {}, "Virtual Output: TOLVO_OUT"},
        StoredChoiceCase{"virtual_stored", {"A", INTERNAL}, "Virtual Output: TOLVO_OUT", {},
                         "Virtual Output: TOLVO_OUT"}),
    [](const auto& info) { return std::string(info.param.name); });

// Index 0 of the input list is the no-controller entry. On refresh the current pick is kept over
// the stored one. The stored one is used once the current pick is gone, and index 0 is used once
// nothing is left.
TEST_F(Devices, InputListKeepsTheCurrentControllerThenTheStoredOne) {
    inputs = {"nanoKONTROL2", "Drum Pad"};
    settings().midi_input = "Drum Pad";
    DeviceSelection& d = make();
    EXPECT_EQ(combo_texts(d.combo_input), (QStringList{"(geen controller)", "nanoKONTROL2", "Drum Pad"}));
    EXPECT_EQ(d.combo_input->currentText(), QStringLiteral("Drum Pad"));

    // Moves to nanoKONTROL2 without activation, so settings still name "Drum Pad"; the refresh
    // after it must keep the current entry.
    d.combo_input->setCurrentIndex(1);
    d._refresh_devices_no_router_restart();
    EXPECT_EQ(d.combo_input->currentText(), QStringLiteral("nanoKONTROL2"));

    inputs = {"Drum Pad"};  // the surface was unplugged
    d._refresh_devices_no_router_restart();
    EXPECT_EQ(d.combo_input->currentText(), QStringLiteral("Drum Pad"));
    inputs = {};
    d._refresh_devices_no_router_restart();
    EXPECT_EQ(d.combo_input->currentIndex(), 0);
}

// Activating the already selected controller still restarts the router, so the restart count goes
// 1 then 2 rather than staying at 1.
TEST_F(Devices, ChoosingTheSameControllerAgainReconnectsIt) {
    inputs = {"nanoKONTROL2"};
    DeviceSelection& d = make();
    choose(d.combo_input, QStringLiteral("nanoKONTROL2"));
    settle();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(settings().midi_input, "nanoKONTROL2");
    choose(d.combo_input, QStringLiteral("nanoKONTROL2"));
    settle();
    EXPECT_EQ(restarts, 2);
}

TEST_F(Devices, OpeningAListRefreshesItWithoutInterruptingTheSong) {
    outputs = {"A"};
    DeviceSelection& d = make();
    // The log is shared, so the test can still see whether the port was closed after the port has
    // been moved into the router.
    auto log = std::make_shared<SendLog>();
    router.set_out_port(std::make_unique<RecordingPort>(log));
    TempMidiFile song(steady_song(3));
    router.load_midi_song(song.path());
    router.play_from(0.0);

    outputs = {"A", "Just Plugged In"};
    inputs = {"New Surface"};
    // Showing a list is what refreshes it. The song must keep playing on the same, unclosed port,
    // proving the refresh did not restart the router.
    d.combo_output->showPopup();
    d.combo_output->hidePopup();
    d.combo_input->showPopup();
    d.combo_input->hidePopup();
    settle();

    EXPECT_TRUE(combo_texts(d.combo_output).contains(QStringLiteral("Just Plugged In")));
    EXPECT_TRUE(combo_texts(d.combo_input).contains(QStringLiteral("New Surface")));
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(router.is_playing());
    EXPECT_FALSE(log->closed);
}

TEST_F(Devices, ChoiceIsStoredAndAppliedByARestart) {
    outputs = {"Gone Tomorrow", "Stays"};
    settings().midi_output = "Stays";
    DeviceSelection& d = make();

    choose(d.combo_output, VIRTUAL);
    settle();
    EXPECT_EQ(restarts, 1);
    // Stored by its entry text, so that it is selected again at the next
    // start even where the synthesizer would be the first choice.
    EXPECT_EQ(settings().midi_output, VIRTUAL.toStdString());
    EXPECT_TRUE(settings().midi_outputs.empty());

    // The port disappears between the choice and the 10 ms delayed restart, so the restart runs
    // against a list without it.
    choose(d.combo_output, QStringLiteral("Gone Tomorrow"));
    outputs = {"Stays"};  // unplugged before the restart ran
    settle();
    EXPECT_EQ(restarts, 2);
    // Kept, so that it is chosen again once it is back.
    EXPECT_EQ(settings().midi_output, "Gone Tomorrow");
    EXPECT_EQ(load_settings().midi_output, "Gone Tomorrow");
    EXPECT_EQ(d.lbl_output_status->text(), QStringLiteral("Not open: Gone Tomorrow"));
    // The restart happened but opened nothing; the choice stays in settings and on disk.
    EXPECT_FALSE(router.has_out_port());

    // Choosing the entry that is already selected tries it again: the port
    // is back now and opens.
    outputs = {"Gone Tomorrow", "Stays"};
    // Re-activating the current index retries the open now that the port is listed again.
    emit d.combo_output->activated(d.combo_output->currentIndex());
    settle();
    EXPECT_EQ(restarts, 3);
    EXPECT_EQ(d.combo_output->currentText(), QStringLiteral("Gone Tomorrow"));
}

// No pick is queued in dialogs, and the test treats that as cancelling the picker.
TEST_F(Devices, PickerCancelledFromASingleOutputRestoresIt) {
    outputs = {"A", "B"};
    settings().midi_output = "A";
    DeviceSelection& d = make();

    choose(d.combo_output, MULTIPLE);
    settle();

    ASSERT_EQ(dialogs.picker_calls.size(), 1u) << "one choice opened the picker more than once";
    EXPECT_EQ(dialogs.picker_calls[0].title, QStringLiteral("Select MIDI outputs"));
    EXPECT_EQ(dialogs.picker_calls[0].outputs, (QStringList{"A", "B"}));
    // The picker is pre-checked with the single output that was selected, and after the cancel the
    // combo goes back to it with no restart.
    EXPECT_EQ(dialogs.picker_calls[0].checked, QStringList{"A"});
    EXPECT_EQ(d.combo_output->currentText(), QStringLiteral("A"));
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(settings().midi_output, "A");
}

// Two stored outputs select Multiple at start. Reopening the picker checks exactly those two, and
// cancelling leaves Multiple selected.
TEST_F(Devices, PickerReopensWhenMultipleIsChosenAgainAndCancelKeepsIt) {
    outputs = {"A", "B", "C"};
    settings().midi_output = "A";
    settings().midi_outputs = {"A", "C"};
    DeviceSelection& d = make();
    ASSERT_EQ(d.combo_output->currentText(), MULTIPLE);

    choose(d.combo_output, MULTIPLE);
    settle();
    ASSERT_EQ(dialogs.picker_calls.size(), 1u);
    EXPECT_EQ(dialogs.picker_calls[0].checked, (QStringList{"A", "C"}));
    EXPECT_EQ(d.combo_output->currentText(), MULTIPLE);
    EXPECT_EQ(restarts, 0);
}

// One picker answer, with the entry expected afterwards and the single and multiple output
// settings after the one restart.
struct PickCase {
    const char* name;
    QStringList picked;
    const char* selected;
    std::string midi_output;  // after the restart
    std::vector<std::string> midi_outputs;
};

class DevicesPicked : public Devices, public ::testing::WithParamInterface<PickCase> {};

TEST_P(DevicesPicked, StoresThePickAndRestartsOnce) {
    const PickCase& c = GetParam();
    outputs = {"A", "B", "C"};
    settings().midi_output = "A";
    DeviceSelection& d = make();
    // Queued before the choice, so the picker opened by choosing Multiple returns this list.
    dialogs.picks.push_back(c.picked);

    choose(d.combo_output, MULTIPLE);
    settle();

    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(d.combo_output->currentText(), QString::fromUtf8(c.selected));
    EXPECT_EQ(settings().midi_output, c.midi_output);
    EXPECT_EQ(settings().midi_outputs, c.midi_outputs);
    const Settings stored = load_settings();
    EXPECT_EQ(stored.midi_outputs, c.midi_outputs);
}

// two_ports keeps the pick order, so midi_output becomes the first picked, "C". one_port collapses
// to a single output with an empty list. nothing stores the Multiple entry text itself, so
// Multiple is selected again at the next fill.
INSTANTIATE_TEST_SUITE_P(
    Picks, DevicesPicked,
    ::testing::Values(PickCase{"two_ports", {"C", "B"}, "Multiple…", "C", {"C", "B"}},
                      PickCase{"one_port", {"B"}, "B", "B", {}},
                      // Nothing chosen: no output, and the choice is found again.
                      PickCase{"nothing", {}, "Multiple…", "Multiple…", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The internal synthesizer, for real --------------------------------------

using InternalSynthesizer = WindowTest;

// Runs only where the system lists the internal synthesizer. The stored list puts an unplugged
// port first, and the window is expected to reorder it with the synthesizer first, both in memory
// and on disk.
TEST_F(InternalSynthesizer, PlaysFirstAmongSeveralOutputs) {
    const std::vector<std::string> real = MidiRouter::available_outputs();
    if (std::find(real.begin(), real.end(), INTERNAL) == real.end()) GTEST_SKIP() << "FluidSynth is not available";
    const QString trace = data_file(QStringLiteral("noteons.txt"));
    // Set only around window creation, so only the synthesizer child started there traces its
    // note-ons to the file.
    qputenv("TOLVO_SYNTH_NOTEON_TRACE", QFile::encodeName(trace));
    settings().midi_output = "Unplugged Keyboard";
    settings().midi_outputs = {"Unplugged Keyboard", INTERNAL};
    // A default PortLister uses the MIDI system's real port lists instead of the fixture's.
    ports = PortLister{};  // the MIDI system's own lists

    MainWindow& w = make_window(false);
    qunsetenv("TOLVO_SYNTH_NOTEON_TRACE");

    EXPECT_EQ(w.devices->combo_output->currentText(), MULTIPLE);
    EXPECT_EQ(settings().midi_outputs, (std::vector<std::string>{INTERNAL, "Unplugged Keyboard"}));
    EXPECT_EQ(load_settings().midi_outputs, (std::vector<std::string>{INTERNAL, "Unplugged Keyboard"}));
    EXPECT_EQ(w.devices->lbl_output_status->text(),
              QStringLiteral("Not open: Unplugged Keyboard · Open: Tolvo Internal GM (FluidSynth)"));
    ASSERT_NE(router->synth_child(), nullptr);

    load_with_button(write_song(steady_song(1)));
    w.player->btn_play->click();
    ASSERT_TRUE(wait_until([&] { return !router->is_playing(); }, 5000));
    w.close();  // ends the child, which then writes its trace

    QFile f(trace);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the synthesizer child wrote no trace";
    // The test expects steady_song(1) to hold three notes, so three note-on lines are expected.
    EXPECT_EQ(f.readAll().count('\n'), 3) << "the song has three notes";
}

TEST_F(InternalSynthesizer, DeathShowsInRedStopsTheClockAndChoosingItAgainReopensIt) {
    const std::vector<std::string> real = MidiRouter::available_outputs();
    if (std::find(real.begin(), real.end(), INTERNAL) == real.end()) GTEST_SKIP() << "FluidSynth is not available";
    settings().midi_output = INTERNAL;
    ports = PortLister{};
    MainWindow& w = make_window(false);
    const QString open_text = QStringLiteral("Open: Tolvo Internal GM (FluidSynth)");
    EXPECT_EQ(w.devices->lbl_output_status->text(), open_text);
    ASSERT_NE(router->synth_child(), nullptr);

    load_with_button(write_song(steady_song(20)));
    w.player->btn_play->click();
    // Waits until the song is audibly under way past 0.3 s, so the kill lands mid-song.
    ASSERT_TRUE(wait_until([&] { return router->song_position() > 0.3 && w.player->is_playing; }));
    const int first_pid = router->synth_child()->pid();
    // Kills the synthesizer child outright; the window must notice the death on its own.
    ASSERT_EQ(::kill(first_pid, SIGKILL), 0);

    ASSERT_TRUE(wait_until(
        [&] { return w.devices->lbl_output_status->text() == QStringLiteral("Failed: Tolvo Internal GM (FluidSynth)"); },
        5000))
        << w.devices->lbl_output_status->text().toStdString();
    EXPECT_TRUE(w.devices->lbl_output_status->styleSheet().contains(theme_colors(w._is_dark(), false).status_problem));
    // Nothing is heard, so nothing may look as if it played.
    ASSERT_TRUE(wait_until([&] { return !w.player->is_playing; }));
    EXPECT_FALSE(router->is_playing());
    const QString stopped_at = w.player->lbl_time_current->text();
    // Waits long enough for several clock updates; the shown time must not move once the output
    // has failed.
    QTest::qWait(1200);
    EXPECT_EQ(w.player->lbl_time_current->text(), stopped_at) << "the clock runs on";

    QSignalSpy restarted(w.devices, &DeviceSelection::router_restarted);
    // Re-activating the failed entry restarts the router, which must start a new child, with a
    // different pid, and clear the problem colour.
    emit w.devices->combo_output->activated(w.devices->combo_output->currentIndex());
    ASSERT_TRUE(wait_until([&] { return restarted.count() == 1; }));
    EXPECT_EQ(w.devices->lbl_output_status->text(), open_text);
    EXPECT_FALSE(w.devices->lbl_output_status->styleSheet().contains(theme_colors(w._is_dark(), false).status_problem));
    ASSERT_NE(router->synth_child(), nullptr);
    EXPECT_NE(router->synth_child()->pid(), first_pid);
}

}  // namespace
}  // namespace tolvo::test

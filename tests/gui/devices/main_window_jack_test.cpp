// The window playing to real MIDI ports on the JACK test server: what the
// performer picks in the output list is what another program receives, with
// the window's transpose and mutes applied.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include "gui/devices/clock_output_menu.h"
#include "gui/player/channel_table.h"
#include "gui/widgets/device_combo.h"
#include "gui/player/transpose_control.h"
#include "gui/window/window_theme.h"
#include "engine/midi_router.h"
#include "qt_printers.h"
#include "support/jack_midi_client.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

using Bytes3 = std::vector<std::uint8_t>;

class WindowOnJack : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (!jack_server_running()) GTEST_SKIP() << "no JACK server";
        ports = PortLister{};  // the MIDI system's own lists
    }

    // The output entry offered for a recorder's virtual input.
    static QString entry_for(QComboBox* combo, const char* port) {
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).endsWith(QLatin1Char(':') + QLatin1String(port))) return combo->itemText(i);
        return {};
    }

    static bool received(const JackRecorder& r, const Bytes3& bytes) {
        for (const auto& m : r.received())
            if (m == bytes) return true;
        return false;
    }
    static bool wait_received(const JackRecorder& r, const Bytes3& bytes) {
        return wait_until([&] { return received(r, bytes); }, 4000);
    }
};

TEST_F(WindowOnJack, PlaysToTheChosenPortWithTransposeAndMutes) {
    JackRecorder reader("tolvo-window-reader");
    reader.open_virtual("stage-in");
    settings().midi_output = "Virtual Output: TOLVO_OUT";
    MainWindow& w = make_window(false);
    QSignalSpy restarted(w.devices, &DeviceSelection::router_restarted);

    w.devices->combo_output->showPopup();  // the list is refreshed as it opens
    w.devices->combo_output->hidePopup();
    const QString entry = entry_for(w.devices->combo_output, "stage-in");
    ASSERT_FALSE(entry.isEmpty()) << "the recorder's port is not offered";
    w.devices->combo_output->setCurrentText(entry);
    emit w.devices->combo_output->activated(w.devices->combo_output->currentIndex());
    ASSERT_TRUE(wait_until([&] { return restarted.count() == 1; }));
    EXPECT_EQ(w.devices->lbl_output_status->text(), QStringLiteral("Open: ") + entry);
    EXPECT_EQ(settings().midi_output, entry.toStdString());

    load_with_button(write_song(steady_song(3)));
    w.player->btn_play->click();
    EXPECT_TRUE(wait_received(reader, {0x92, 67, 90}));
    EXPECT_TRUE(wait_received(reader, {0x90, 60, 100}));

    // Up two semitones and channel 1 muted for this song: volume to 0 and
    // no new notes while it is muted.
    w.player->transpose_control->btn_up->click();
    w.player->transpose_control->btn_up->click();
    w.table->_on_channel_cell_clicked(0, 0);
    EXPECT_TRUE(wait_received(reader, {0xB0, 7, 0}));
    const auto notes_on_channel_1 = [&] {
        std::size_t n = 0;
        for (const auto& m : reader.received())
            if (m.size() == 3 && m[0] == 0x90 && m[2] > 0) ++n;
        return n;
    };
    const std::size_t before = notes_on_channel_1();
    QTest::qWait(700);  // more than one note's interval
    EXPECT_EQ(notes_on_channel_1(), before) << "a muted channel sounded";

    w.table->_on_channel_cell_clicked(0, 0);
    w.table->_on_channel_cell_clicked(0, 0);  // on again
    EXPECT_TRUE(wait_received(reader, {0x90, 62, 100})) << "transposed note never arrived";
}

TEST_F(WindowOnJack, PlaysToSeveralPortsAtOnce) {
    JackRecorder left("tolvo-window-left");
    left.open_virtual("left-in");
    JackRecorder right("tolvo-window-right");
    right.open_virtual("right-in");
    settings().midi_output = "Virtual Output: TOLVO_OUT";
    MainWindow& w = make_window(false);
    QSignalSpy restarted(w.devices, &DeviceSelection::router_restarted);
    w.devices->_refresh_devices_no_router_restart();
    const QString a = entry_for(w.devices->combo_output, "left-in");
    const QString b = entry_for(w.devices->combo_output, "right-in");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    dialogs->picks.push_back(QStringList{a, b});

    w.devices->combo_output->setCurrentIndex(0);  // "Multiple…"
    emit w.devices->combo_output->activated(0);
    ASSERT_TRUE(wait_until([&] { return restarted.count() == 1; }));
    EXPECT_EQ(w.devices->combo_output->currentText(), QStringLiteral("Multiple…"));
    EXPECT_EQ(w.devices->lbl_output_status->text(), QStringLiteral("Open: ") + a + QStringLiteral(", ") + b);

    load_with_button(write_song(steady_song(2)));
    w.player->btn_play->click();
    EXPECT_TRUE(wait_received(left, {0x90, 60, 100}));
    EXPECT_TRUE(wait_received(right, {0x90, 60, 100}));
}

// Every entry of `combo` that names a port of this program's own clients.
QStringList own_entries(QComboBox* combo) {
    QStringList own;
    for (int i = 0; i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        for (const char* client : {"Tolvo:", "Tolvo-in", "Tolvo-out"})
            if (text.startsWith(QLatin1String(client))) own << text;
    }
    return own;
}

QStringList all_entries(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

struct OwnPortsCase {
    const char* name;
    bool virtual_output;  // else two system outputs at once
};

void PrintTo(const OwnPortsCase& c, std::ostream* os) { *os << c.name; }

class WindowOnJackOwnPorts : public WindowOnJack, public ::testing::WithParamInterface<OwnPortsCase> {};

TEST_P(WindowOnJackOwnPorts, AreNotOfferedAsOutputsOrControllers) {
    JackRecorder left("tolvo-own-left");
    left.open_virtual("left-in");
    JackRecorder right("tolvo-own-right");
    right.open_virtual("right-in");
    JackSurface surface("pads-out", "tolvo-own-surface");
    const auto find = [](const std::vector<std::string>& names, const char* port) {
        for (const std::string& n : names)
            if (n.find(port) != std::string::npos) return n;
        return std::string();
    };
    const std::string a = find(MidiRouter::available_outputs(), "left-in");
    const std::string b = find(MidiRouter::available_outputs(), "right-in");
    settings().midi_input = find(MidiRouter::available_inputs(), "pads-out");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_FALSE(settings().midi_input.empty());
    if (GetParam().virtual_output) {
        settings().midi_output = "Virtual Output: TOLVO_OUT";
    } else {
        settings().midi_outputs = {a, b};
        settings().midi_output = a;
    }

    MainWindow& w = make_window(false);
    // The program's own ports exist now: a controller input and the outputs.
    ASSERT_EQ(w.devices->lbl_output_status->text(),
              GetParam().virtual_output ? QStringLiteral("Open: TOLVO_OUT")
                                        : QStringLiteral("Open: ") + QString::fromStdString(a + ", " + b));
    ASSERT_EQ(w.devices->combo_input->currentText(), QString::fromStdString(settings().midi_input));

    w.devices->_refresh_devices_no_router_restart();
    EXPECT_EQ(own_entries(w.devices->combo_output), QStringList())
        << all_entries(w.devices->combo_output).join(" | ").toStdString();
    EXPECT_EQ(own_entries(w.devices->combo_input), QStringList())
        << all_entries(w.devices->combo_input).join(" | ").toStdString();
    // Other programs' ports are all still there.
    EXPECT_FALSE(entry_for(w.devices->combo_output, "left-in").isEmpty());
    EXPECT_FALSE(entry_for(w.devices->combo_output, "right-in").isEmpty());
    EXPECT_FALSE(entry_for(w.devices->combo_input, "pads-out").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Outputs, WindowOnJackOwnPorts,
                         ::testing::Values(OwnPortsCase{"VirtualOutput", true},
                                           OwnPortsCase{"TwoOutputsAtOnce", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowOnJack, VirtualOutputCarriesTheSongToAnotherProgram) {
    settings().midi_output = "Virtual Output: TOLVO_OUT";
    MainWindow& w = make_window(false);
    EXPECT_EQ(w.devices->combo_output->currentText(), QStringLiteral("Virtual Output: TOLVO_OUT"));
    EXPECT_EQ(w.devices->lbl_output_status->text(), QStringLiteral("Open: TOLVO_OUT"));

    JackRecorder reader("tolvo-window-listener");
    ASSERT_TRUE(reader.connect_to("TOLVO_OUT"));
    load_with_button(write_song(steady_song(2)));
    w.player->btn_play->click();
    EXPECT_TRUE(wait_received(reader, {0x90, 60, 100}));

    // Closing silences the listener's instrument before the port goes away.
    w.close();
    EXPECT_TRUE(wait_received(reader, {0xB0, 123, 0}));
}

// The Sync menu's clock output: another program's port chosen there gets
// Start and the ticks of a song played from the window; the choice is
// stored and opened again by the next start of the program; Off closes it.
TEST_F(WindowOnJack, TheClockGoesWhereTheSyncMenuSendsIt) {
    JackRecorder clock_reader("tolvo-window-clock-reader");
    ASSERT_TRUE(clock_reader.open_virtual("clock-in"));
    settings().midi_output = "Virtual Output: TOLVO_OUT";
    MainWindow* w = &make_window(false);
    ASSERT_NE(w->clock_output_menu, nullptr);
    w->clock_output_menu->refresh();
    QAction* chosen = nullptr;
    for (QAction* a : w->clock_output_menu->menu->actions()) {
        EXPECT_NE(a->text().toStdString(), INTERNAL_TSF_NAME) << "the synthesizer takes no clock";
        if (a->text().endsWith(QStringLiteral(":clock-in"))) chosen = a;
    }
    ASSERT_NE(chosen, nullptr) << "the recorder's port is not offered";
    EXPECT_EQ(w->clock_output_menu->menu->actions().front()->text(), QStringLiteral("Off"));
    EXPECT_TRUE(w->clock_output_menu->menu->actions().front()->isChecked()) << "a first start sends no clock";
    chosen->trigger();
    const std::string name = chosen->text().toStdString();
    EXPECT_TRUE(router->has_clock_port());
    EXPECT_EQ(load_settings(settings_path()).clock_output, name) << "stored at once";

    load_with_button(write_song(steady_song(2)));
    w->player->btn_play->click();
    EXPECT_TRUE(wait_received(clock_reader, {CLOCK_START}));
    EXPECT_TRUE(wait_received(clock_reader, {CLOCK_TICK}));
    w->player->btn_play->click();  // pause
    EXPECT_TRUE(wait_received(clock_reader, {CLOCK_STOP}));

    // The next start of the program, over the same data folder.
    window.reset();
    router.reset();
    init_process_settings(settings_path());
    w = &make_window(false);
    EXPECT_EQ(router->clock_output(), name);
    EXPECT_TRUE(router->has_clock_port()) << "the stored choice is open again";
    w->clock_output_menu->refresh();
    QAction* off = w->clock_output_menu->menu->actions().front();
    off->trigger();
    EXPECT_FALSE(router->has_clock_port());
    EXPECT_EQ(load_settings(settings_path()).clock_output, "");
}

// The JACK server dies under a playing window and comes back: the window
// opens the chosen port again by itself and the song goes on; a choice of
// the performer's works as before after it.
TEST_F(WindowOnJack, SurvivesARestartOfTheJackServer) {
    JackServerBackOnExit server_back;
    auto first = std::make_unique<JackRecorder>("tolvo-window-restart");
    first->open_virtual("stage-in");
    settings().midi_output = "Virtual Output: TOLVO_OUT";
    MainWindow& w = make_window(false);
    QSignalSpy restarted(w.devices, &DeviceSelection::router_restarted);
    QComboBox* out = w.devices->combo_output;
    const auto choose = [&](const QString& text) {
        out->showPopup();  // the list is refreshed as it opens
        out->hidePopup();
        out->setCurrentText(text);
        emit out->activated(out->currentIndex());
    };

    out->showPopup();
    out->hidePopup();
    const QString entry = entry_for(out, "stage-in");
    ASSERT_FALSE(entry.isEmpty());
    choose(entry);
    ASSERT_TRUE(wait_until([&] { return restarted.count() == 1; }));
    load_with_button(write_song(steady_song(20)));
    w.player->btn_play->click();
    ASSERT_TRUE(wait_received(*first, {0x90, 60, 100}));

    ASSERT_TRUE(stop_jack_server());
    first->abandon();
    EXPECT_TRUE(wait_until([&] { return w.devices->lbl_output_status->text() == QStringLiteral("Failed: ") + entry; },
                           4000))
        << w.devices->lbl_output_status->text().toStdString();
    EXPECT_TRUE(w.devices->lbl_output_status->styleSheet().contains(theme_colors(w._is_dark(), false).status_problem));
    EXPECT_TRUE(wait_until([&] { return !w.player->is_playing; })) << "Play still shows a song nobody hears";

    const double stopped_at = w.router.paused_elapsed();
    // Long enough for the window to try the dead server more than once.
    QTest::qWait(2500);
    EXPECT_EQ(restarted.count(), 1) << "nothing to open while the server is away";

    ASSERT_TRUE(start_jack_server());
    JackRecorder second("tolvo-window-restart");
    second.open_virtual("stage-in");
    ASSERT_TRUE(wait_until([&] { return restarted.count() == 2; }, 8000)) << "the port was not opened again";
    EXPECT_EQ(w.devices->lbl_output_status->text(), QStringLiteral("Open: ") + entry);
    // The song the dead server stopped goes on where it stopped.
    EXPECT_TRUE(w.router.is_playing());
    EXPECT_TRUE(w.player->is_playing);
    EXPECT_GE(w.router.song_position(), stopped_at - 0.1);
    EXPECT_TRUE(wait_received(second, {0x90, 60, 100}));

    choose(QStringLiteral("Virtual Output: TOLVO_OUT"));
    ASSERT_TRUE(wait_until([&] { return restarted.count() == 3; }));
    EXPECT_EQ(w.devices->lbl_output_status->text(), QStringLiteral("Open: TOLVO_OUT"));
    w.close();
}

}  // namespace
}  // namespace tolvo::test

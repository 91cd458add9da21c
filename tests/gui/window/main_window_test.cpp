// The main window as a whole: what it shows at start, the files it reads and
// keeps, the Space key, the lyrics server attached to it, and closing.
#include <httplib.h>

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QMenu>

#include "core/tolvo_core.h"
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QTcpServer>
#include <QTimer>

#include "core/families.h"
#include "core/setlists.h"
#include "gui/player/channel_table.h"
#include "gui/widgets/device_combo.h"
#include "gui/player/family_sliders.h"
#include "gui/player/pickup_slider.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/widgets/qr_code_view.h"
#include "gui/widgets/toggle_switch.h"
#include "gui/window/join_dialog.h"
#include "core/local_ip.h"
#include "server/join_address.h"
#include "support/qr_decode.h"
#include "gui/player/transpose_control.h"
#include "qt_printers.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

using MainWindowStart = WindowTest;

// A window built over an empty data folder is checked from top to bottom: the title, the size, the
// player, both tables, the setlists, the audio panel, the device choices and the timers.
TEST_F(MainWindowStart, ShowsTheWholeLayoutWithNothingLoaded) {
    MainWindow& w = make_window();

    // The title must end with the served address, given as four dotted numbers and port 8765. The
    // regex is anchored at both ends, so nothing may come before the name or after the port.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^TOLVO – v0\\.9\\.7 - \\d+\\.\\d+\\.\\d+\\.\\d+:8765$"))
                    .match(w.windowTitle())
                    .hasMatch())
        << w.windowTitle().toStdString();
    // 900×750 where the screen has room, else what fits on it.
    const QRect screen = w.screen()->availableGeometry();
    // The width is exact: a 1920-wide screen gives 900, and an 800-wide one gives 800 - 16 = 784.
    // The height is only checked against an upper bound.
    EXPECT_EQ(w.width(), std::min(900, screen.width() - 16));
    EXPECT_LE(w.height(), std::min(750, screen.height()));

    EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("No song loaded"));
    EXPECT_EQ(w.player->lbl_time_current->text(), QStringLiteral("00:00"));
    EXPECT_EQ(w.player->btn_play->text(), QStringLiteral("▶ Play"));
    EXPECT_FALSE(w.player->btn_next->isEnabled());
    EXPECT_TRUE(w.player->btn_load->isEnabled());

    // There are eight family columns. Each header comes from FAMILY_NAMES in the same order, and
    // each slider and its value label start at 127, the top of the MIDI 0–127 range.
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(w.familyTable->horizontalHeaderItem(f)->text(), QString::fromUtf8(FAMILY_NAMES[f]));
        EXPECT_EQ(w.familyTable->family_sliders[f]->value(), 127);
        EXPECT_EQ(w.familyTable->family_value_labels[f]->text(), QStringLiteral("127"));
    }
    // There is one row per MIDI channel. Column 1 shows the 1-based number (row 0 shows "1"), and
    // column 0 carries the on/off state only as a tooltip.
    ASSERT_EQ(w.table->rowCount(), 16);
    EXPECT_EQ(w.table->horizontalHeaderItem(2)->text(), QStringLiteral("CC7 Volume (input → output)"));
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(w.table->item(row, 1)->text(), QString::number(row + 1));
        EXPECT_EQ(w.table->item(row, 0)->toolTip(), QStringLiteral("Channel ON"));
    }

    // A first start creates the one setlist and saves it at once.
    ASSERT_EQ(w.setlist_group->lst_setlists->count(), 1);
    // startsWith allows the list entry to carry more text after the setlist name.
    EXPECT_TRUE(w.setlist_group->lst_setlists->item(0)->text().startsWith(QStringLiteral("First Setlist")));
    // The setlists file must already be on disk before anything is edited.
    EXPECT_TRUE(QFile::exists(data_file(QStringLiteral("setlists.xml"))));
    EXPECT_EQ(w.setlist_group->lbl_song_info_left->text(), QStringLiteral("0 Songs"));

    // The setlist group works as a whole; the audio panel waits behind its
    // button.
    for (QWidget* part : std::initializer_list<QWidget*>{
             w.setlist_group->lst_setlists, w.setlist_group->lst_songs, w.setlist_group->btn_setlist_new,
             w.setlist_group->btn_setlist_delete, w.setlist_group->btn_add_song, w.setlist_group->btn_remove_song,
             w.setlist_group->toggle_auto_play, w.setlist_group->toggle_normalize,
             w.setlist_group->toggle_continuous})
        EXPECT_TRUE(part->isEnabled());
    // The audio panel starts hidden. The Settings button shows it, and its arrow icon is chosen
    // through the tolvo_icon property, which reads "triangle-right" while the panel is closed.
    EXPECT_TRUE(w.group_audio->isHidden());
    EXPECT_TRUE(w.btn_settings->isEnabled());
    EXPECT_EQ(w.btn_settings->text(), QStringLiteral("Settings"));
    EXPECT_EQ(w.btn_settings->property("tolvo_icon").toString(), QStringLiteral("triangle-right"));

    // Nothing stored and no synthesizer offered: the virtual port is the
    // choice, and the line under it says it could not be opened here.
    EXPECT_EQ(w.devices->combo_output->currentText(), QStringLiteral("Virtual Output: TOLVO_OUT"));
    // The input combo's entry for "no controller" is matched by its exact text.
    EXPECT_EQ(w.devices->combo_input->currentText(), QStringLiteral("(geen controller)"));
    EXPECT_EQ(w.devices->lbl_output_status->text(), QStringLiteral("Not open: TOLVO_OUT"));
    // The chosen output is also written into the in-memory settings, with the same text the combo
    // shows.
    EXPECT_EQ(settings().midi_output, "Virtual Output: TOLVO_OUT");

    // Two timers run at different rates, 10 ms for timer and 80 ms for ui_timer; only timer is
    // checked to be running. The lyrics server is already serving at this point.
    EXPECT_TRUE(w.timer->isActive());
    EXPECT_EQ(w.timer->interval(), 10);
    EXPECT_EQ(w.ui_timer->interval(), 80);
    EXPECT_TRUE(w.lyric_server()->is_serving());
}

TEST_F(MainWindowStart, HelpMenuShowsTheVersion) {
    MainWindow& w = make_window();
    QAction* about = nullptr;
    // This searches every top-level menu of the bar for the About entry. If several match, the
    // last one wins.
    for (QAction* menu : w.menu_bar->actions())
        for (QAction* a : menu->menu()->actions())
            if (a->text() == QStringLiteral("About Tolvo…")) about = a;
    ASSERT_NE(about, nullptr);
    about->trigger();
    // Each dialog the window shows is recorded in dialogs->shown, so triggering the action must
    // add exactly one entry.
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("About Tolvo"));
    EXPECT_TRUE(dialogs->shown[0].text.contains(QStringLiteral("version v0.9.7")));
    // The website of the build, and where the files are.
    EXPECT_TRUE(dialogs->shown[0].text.contains(homepage_url())) << dialogs->shown[0].text.toStdString();
    // An empty homepage_url would make the contains() check above pass trivially, so it is ruled
    // out here.
    EXPECT_FALSE(homepage_url().isEmpty());
    EXPECT_TRUE(dialogs->shown[0].text.contains(QStringLiteral("Settings: ") + settings_path()));
    EXPECT_TRUE(dialogs->shown[0].text.contains(QStringLiteral("Log: ") + log_file_path()));
}

// A channel marked always-off in settings before the window exists starts muted in both the table
// and the router, and it stays muted after a song load.
TEST_F(MainWindowStart, AlwaysOffChannelsStayOffAcrossSongLoads) {
    settings().channel_always_off[3] = true;
    MainWindow& w = make_window();
    EXPECT_EQ(w.table->channel_mode[3], ChannelTable::off_always);
    EXPECT_EQ(w.table->item(3, 0)->toolTip(), QStringLiteral("Channel OFF (always)"));
    EXPECT_FALSE(router->channel_active(3));

    load_with_button(write_song(steady_song(1)));
    // The router's own load turns every channel on; the window mutes this
    // one again straight away, volume first.
    EXPECT_FALSE(router->channel_active(3));
    // 0xB3 is a MIDI control change on channel index 3. Controller 7 is volume, and here it is set
    // to 0.
    EXPECT_TRUE(was_sent({0xB3, 7, 0}));
    // Channel index 2 is still active, so the mute applies only to the marked channel.
    EXPECT_TRUE(router->channel_active(2));
}

TEST_F(MainWindowStart, AlwaysOffChannelIsStillOffAfterARestart) {
    make_window();
    // Two clicks on column 0 of row 6 move that channel's mode to off_always, as the assertion
    // below confirms.
    window->table->_on_channel_cell_clicked(6, 0);
    window->table->_on_channel_cell_clicked(6, 0);
    ASSERT_EQ(window->table->channel_mode[6], ChannelTable::off_always);
    // Closing writes the settings file; the reset then destroys this window before a second one is
    // built.
    window->close();
    window.reset();

    // The next start reads only the file.
    settings() = Settings{};
    // The in-memory Settings were reset just before this, so the reload proves the mode comes from
    // the file alone.
    init_process_settings(settings_path());
    MainWindow& again = make_window();
    EXPECT_EQ(again.table->channel_mode[6], ChannelTable::off_always);
    EXPECT_EQ(again.table->item(6, 0)->toolTip(), QStringLiteral("Channel OFF (always)"));
    EXPECT_FALSE(router->channel_active(6));
    EXPECT_TRUE(router->channel_active(5));
}

// Only a .bad copy exists and there is no settings.xml. The settings load therefore finds nothing
// damaged, and the window must stay silent.
TEST_F(MainWindowStart, CopyKeptAtAnEarlierStartIsNotReportedAgain) {
    // The user deleted settings.xml by hand after an earlier start had kept
    // a damaged one aside: this start found nothing damaged.
    {
        QFile f(data_file(QStringLiteral("settings.xml.bad")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<settings><midi>");
    }
    init_process_settings(settings_path());
    make_window();
    // The 20 ms wait gives a dialog queued during start-up the chance to be recorded before the
    // check.
    QTest::qWait(20);
    // The streamed text is only evaluated when the expectation fails, which happens only when
    // shown is non-empty. That is why indexing shown[0] here is sound.
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown[0].text.toStdString();
}

// Each case names one damaged data file. through_settings_load chooses whether
// init_process_settings reads it before the window is built.
struct DamagedFileCase {
    const char* file;
    bool through_settings_load;  // moved aside by the settings load before the window
};

class MainWindowDamagedFile : public WindowTest, public ::testing::WithParamInterface<DamagedFileCase> {};

TEST_P(MainWindowDamagedFile, KeepsTheFileAndTellsTheUserOnce) {
    const QString name = QString::fromLatin1(GetParam().file);
    // The XML is left unterminated on purpose, so parsing it must fail.
    const QByteArray garbage("<settings><midi>unfinished");
    {
        QFile f(data_file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    // Only the settings file goes through init_process_settings. The setlists file is left for the
    // window itself to read and set aside.
    if (GetParam().through_settings_load) init_process_settings(data_file(name));

    make_window();
    // The warning may arrive after the window is built, so shown is polled for up to 500 ms.
    wait_until([&] { return !dialogs->shown.empty(); }, 500);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "warning");
    // The kept copy is the file name plus ".bad" in the data folder. Its full path must appear in
    // the warning, and its bytes must match garbage exactly.
    const QString kept = data_file(name + QStringLiteral(".bad"));
    EXPECT_TRUE(dialogs->shown[0].text.contains(kept)) << dialogs->shown[0].text.toStdString();
    QFile copy(kept);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), garbage);
    // After the damaged setlists file, the window falls back to a single setlist, as on a first
    // start.
    EXPECT_EQ(window->setlists.size(), 1u);

    // The next start finds a good file and says nothing.
    window.reset();
    // Clearing shown means only dialogs from the second start are counted.
    dialogs->shown.clear();
    make_window();
    QTest::qWait(20);
    EXPECT_TRUE(dialogs->shown.empty());
}

// Each case is named from the first eight characters of its file name, which gives "settings" and
// "setlists". The two names are distinct and contain no dot.
INSTANTIATE_TEST_SUITE_P(Files, MainWindowDamagedFile,
                         ::testing::Values(DamagedFileCase{"settings.xml", true},
                                           DamagedFileCase{"setlists.xml", false}),
                         [](const auto& info) { return std::string(info.param.file).substr(0, 8); });

// A song is playing when the window closes. Closing must send all-notes-off on all 16 channels
// before the port is closed, stop the router, write settings again, stop the lyrics server and
// stop the timer.
TEST_F(MainWindowStart, ClosingSilencesNotesBeforeThePortsCloseAndWritesSettings) {
    MainWindow& w = make_window();
    load_with_button(write_song(steady_song(3)));
    w.player->btn_play->click();
    // The test waits for at least one note-on status byte (0x90, the first channel), so that notes
    // are sounding at close.
    ASSERT_TRUE(wait_until([&] { return count_status(0x90) > 0; }));
    // The settings file is removed and the sent record is cleared, so the checks below see only
    // what close writes and sends.
    QFile::remove(settings_path());
    sent->clear();

    w.close();

    EXPECT_TRUE(sent->closed);
    EXPECT_FALSE(router->is_playing());
    // Every channel got its all-notes-off while the port was still open, and
    // no note started after the first of them.
    for (std::uint8_t ch = 0; ch < 16; ++ch) EXPECT_TRUE(was_sent({std::uint8_t(0xB0 | ch), 123, 0})) << int(ch);
    bool silenced = false;
    // The sent bytes are scanned in order, starting from the all-notes-off on channel index 0. Any
    // later note-on (0x9n) with a velocity above 0 fails the check. Velocity 0 counts as a
    // note-off in MIDI, so it is allowed.
    for (const auto& b : sent->bytes()) {
        if (b == std::vector<std::uint8_t>{0xB0, 123, 0}) silenced = true;
        if (silenced) {
            EXPECT_FALSE((b[0] & 0xF0) == 0x90 && b[2] > 0) << "note after the panic";
        }
    }
    // The file was removed before close, so its presence now proves that close wrote it.
    EXPECT_TRUE(QFile::exists(settings_path()));
    EXPECT_FALSE(w.lyric_server()->is_serving());
    EXPECT_FALSE(w.timer->isActive());
}

TEST_F(MainWindowStart, SpacePausesAndResumesWhereItPaused) {
    MainWindow& w = make_window();
    w.show();
    // Key events go to the active window, so activation is awaited before Space is pressed.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    load_with_button(write_song(steady_song(4)));

    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_TRUE(router->is_playing());
    QTest::qWait(400);
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_FALSE(router->is_playing());
    const double paused_at = router->paused_elapsed();
    // 400 ms of play must leave more than 0.3 s elapsed, which leaves slack for timer delay.
    EXPECT_GT(paused_at, 0.3);

    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_TRUE(router->is_playing());
    // Resuming continues from the paused position. For example, a pause at 0.42 s must resume
    // between 0.42 and 0.72 s, never back at 0.
    EXPECT_GE(router->song_position(), paused_at);
    EXPECT_LT(router->song_position(), paused_at + 0.3);
}

TEST_F(MainWindowStart, LyricsServerReadsTheWindowAndCarriesOutRemoteCommands) {
    // The token is set before the window is built, so the server started with it requires "stage"
    // on the control endpoints.
    set_control_token("stage");
    MainWindow& w = make_window();
    const int port = w.lyric_server()->bound_port();
    ASSERT_GT(port, 0);
    // A positive bound_port means the server is listening. The client reaches it over loopback on
    // that port.
    httplib::Client client("127.0.0.1", port);

    auto answer = client.Get("/api/lyrics");
    ASSERT_TRUE(answer);
    // The JSON is matched as raw text, including the space after each colon, so a change in
    // formatting breaks these checks.
    EXPECT_NE(answer->body.find("\"title\": \"No song loaded\""), std::string::npos) << answer->body;

    load_with_button(write_song(steady_song(3), QStringLiteral("Opener.mid")));
    answer = client.Get("/api/lyrics");
    ASSERT_TRUE(answer);
    // After a load, the title is the song's file name, and playing stays false until play is sent.
    EXPECT_NE(answer->body.find("\"title\": \"Opener.mid\""), std::string::npos) << answer->body;
    EXPECT_NE(answer->body.find("\"playing\": false"), std::string::npos);

    answer = client.Get("/api/control?token=stage&cmd=play");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The command takes effect only once the event loop runs, so the router is polled instead of
    // being read at once.
    ASSERT_TRUE(wait_until([&] { return router->is_playing(); }));

    answer = client.Get("/api/control?token=stage&cmd=trans_set&value=3");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(wait_until([&] { return router->transpose_value() == 3; }));
    // The window's transpose control follows the value that the remote command set on the router.
    EXPECT_EQ(w.player->transpose_control->value(), 3);

    answer = client.Get("/api/family?token=stage&family=2&value=50");
    ASSERT_TRUE(answer);
    // Setting family index 2 to 50 remotely must reach the router, the slider and its label.
    ASSERT_TRUE(wait_until([&] { return router->family_volume_value(2) == 50; }));
    EXPECT_EQ(w.familyTable->family_sliders[2]->value(), 50);
    EXPECT_EQ(w.familyTable->family_value_labels[2]->text(), QStringLiteral("50"));
}

TEST_F(MainWindowStart, TakenLyricsPortIsReportedOnceAndThePlayerStillWorks) {
    QTcpServer other;
    // The system picks a free loopback port for this server. The window is then pointed at that
    // same port, which is already taken.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    router = std::make_unique<MidiRouter>();
    MainWindowOptions options;
    options.lyric_host = "127.0.0.1";
    options.lyric_port = other.serverPort();
    options.dialogs = dialogs;
    options.ports = ports;
    // The window is built by hand rather than with make_window, so that the lyrics host and port
    // can be set to the taken pair.
    window = std::make_unique<MainWindow>(*router, options);
    record_output();

    ASSERT_TRUE(wait_until([&] { return !dialogs->shown.empty(); }, 500));
    // The extra 20 ms lets a second warning, if there is one, be counted before the one-dialog
    // check.
    QTest::qWait(20);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Lyrics web server"));
    EXPECT_FALSE(window->lyric_server()->is_serving());

    load_with_button(write_song(steady_song(1)));
    window->player->btn_play->click();
    // Playback must still send a note-on on the first channel, key 60 at velocity 100, even though
    // the lyrics server failed to start.
    EXPECT_TRUE(wait_until([&] { return was_sent({0x90, 60, 100}); }));
}

TEST_F(MainWindowStart, LyricsButtonOpensTheViewerWithoutToken) {
    set_control_token("secret");
    MainWindow& w = make_window();
    w.player->btn_lyrics->click();
    ASSERT_EQ(dialogs->urls.size(), 1u);
    // The regex ends right after the port, so no path or token query may follow the viewer
    // address.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://\\d+\\.\\d+\\.\\d+\\.\\d+:8765$")).match(dialogs->urls[0]).hasMatch())
        << dialogs->urls[0].toStdString();
}

// View > Join from a tablet: a tablet's camera reads the served address;
// the token's only on request, and never in the log.
TEST_F(MainWindowStart, JoinDialogShowsTheServedAddressAndTheTokenOnlyOnRequest) {
    // When no QR decoder is available, the test is skipped and the reason is reported.
    if (const std::string why = qr_decoder_missing(); !why.empty()) GTEST_SKIP() << why;
    // The token holds a space and a plus, both characters that a URL query must escape.
    const std::string token = "stage key+1";
    set_control_token(token);
    MainWindow& w = make_window();
    w.show();
    const int port = w.lyric_server()->bound_port();
    ASSERT_GT(port, 0);
    const std::string ip = get_local_ip();

    w.action_join->trigger();
    ASSERT_NE(w.join_dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.join_dialog));
    const QString shot = data_file(QStringLiteral("join.png"));
    // scan saves the QR widget to a PNG and decodes it, so the code is read back as a picture
    // rather than taken from a string.
    auto scan = [&] {
        EXPECT_TRUE(w.join_dialog->code->grab().save(shot));
        return decode_qr_file(shot);
    };
    // By default, both the QR code and the label give the viewer address, which carries no token.
    EXPECT_EQ(scan(), viewer_address(ip, port));
    EXPECT_EQ(w.join_dialog->lbl_address->text().toStdString(), viewer_address(ip, port));

    w.join_dialog->btn_remote->click();
    // The remote button switches the code to the remote-control address, which includes the token.
    EXPECT_EQ(scan(), remote_control_address(ip, port, token));
    const QString folder = QStringLiteral(TOLVO_GUI_ARTIFACT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(w.join_dialog->grab().save(folder + QStringLiteral("/join_dialog_remote.png")));

    // Opened again from the menu: plain again.
    w.join_dialog->close();
    // Reopening the dialog from the menu returns it to the viewer address, so the token is never
    // shown without being asked for.
    w.action_join->trigger();
    EXPECT_EQ(scan(), viewer_address(ip, port));
    EXPECT_TRUE(w.join_dialog->grab().save(folder + QStringLiteral("/join_dialog.png")));

    QFile log(log_file_path());
    // The log is only checked when it can be opened. Any trace of the token's text fails the
    // check.
    if (log.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(log.readAll().contains("stage key")) << "the token was logged";
    }
}

// Toggling the channel viewer hides and then shows the channel table. Meanwhile the setlist group
// stays visible with the first setlist selected.
TEST_F(MainWindowStart, ChannelsButtonTogglesTheChannelTable) {
    MainWindow& w = make_window();
    w.show();
    ASSERT_TRUE(w.table->isVisible());
    w.player->btn_ch_viewer->click();
    EXPECT_FALSE(w.table->isVisible());
    EXPECT_TRUE(w.setlist_group->isVisible());
    EXPECT_EQ(w.setlist_group->lst_setlists->currentRow(), 0);
    w.player->btn_ch_viewer->click();
    EXPECT_TRUE(w.table->isVisible());
}

// Not a check: a picture of the window mid-song, for a person to look at.
TEST_F(MainWindowStart, ScreenshotWhilePlaying) {
    MainWindow& w = make_window();
    w.show();
    load_with_button(write_song(steady_song(4), QStringLiteral("Screenshot Song.mid")));
    w.player->btn_play->click();
    // After 700 ms of play, update_table refreshes the table just before the grab.
    QTest::qWait(700);
    w.update_table();
    const QString folder = QStringLiteral(TOLVO_GUI_ARTIFACT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(w.grab().save(folder + QStringLiteral("/main_window.png")));
}

}  // namespace
}  // namespace tolvo::test

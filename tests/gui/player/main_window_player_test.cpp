// The player block driving a real router: loading, play and pause, stop,
// scrubbing, the time labels, control-surface actions and the error boxes.
#include <sys/stat.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include "gui/player/channel_table.h"
#include "gui/setlists/setlist_position.h"
#include "gui/player/transpose_control.h"
#include "engine/playback_clock.h"
#include "midi/song_length.h"
#include "qt_printers.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

using Player = WindowTest;

// Relative paths are resolved against the working folder; the old one comes
// back afterwards, since the test's folder is deleted when it ends and child
// processes started later inherit the working folder.
class WorkingFolder {
public:
    // Records the current folder before switching, so the destructor can restore it; because it is
    // a scoped object, it also restores the folder when an ASSERT ends the test early.
    explicit WorkingFolder(const QString& folder) : previous_(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~WorkingFolder() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

TEST_F(Player, PlayWithNothingLoadedDoesNothing) {
    MainWindow& w = make_window();
    w.player->btn_play->click();
    // A short wait gives any queued start a chance to happen before the test checks that nothing
    // was sent.
    QTest::qWait(30);
    EXPECT_FALSE(router->is_playing());
    EXPECT_FALSE(w.player->is_playing);
    EXPECT_EQ(sent->size(), 0u);
}

TEST_F(Player, LoadShowsTheSongAndEndsPerSongSettings) {
    MainWindow& w = make_window();
    // Per-song state is set up before loading: transpose 4, channel 1 off for this song, channel 2
    // off always, and a setlist origin.
    w.player->transpose_control->set_value(4);
    w.table->_on_channel_cell_clicked(1, 0);                                // off for this song
    // Two clicks from on: the first turns the channel off for this song, the second turns it off
    // always.
    for (int i = 0; i < 2; ++i) w.table->_on_channel_cell_clicked(2, 0);  // off always
    w.position._loaded_from_setlist = true;
    w.position.current_setlist_index = 0;

    load_with_button(write_song(steady_song(2), QStringLiteral("Ballad.kar")));

    // The fake dialog service records each file dialog as its title and filter, so a single entry
    // shows that the load went through one dialog.
    ASSERT_EQ(dialogs->file_dialogs.size(), 1u);
    EXPECT_EQ(dialogs->file_dialogs[0],
              QStringLiteral("Select MIDI file | MIDI files (*.mid *.midi *.kar);;All files (*)"));
    EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("Ballad.kar"));
    EXPECT_EQ(w.label_texts().song_title, "Ballad.kar");
    EXPECT_EQ(w.player->lbl_time_total->text(), QStringLiteral("00:02"));
    EXPECT_EQ(w.player->lbl_time_current->text(), QStringLiteral("00:00"));
    // The load resets the transpose and the for-this-song mute, while the off-always mute on
    // channel 2 survives.
    EXPECT_EQ(w.player->transpose_control->value(), 0);
    EXPECT_EQ(router->transpose_value(), 0);
    EXPECT_EQ(w.table->channel_mode[1], ChannelTable::on);
    EXPECT_TRUE(router->channel_active(1));
    EXPECT_EQ(w.table->channel_mode[2], ChannelTable::off_always);
    EXPECT_FALSE(router->channel_active(2));
    // Loading with the button leaves the setlist context, which also disables Next.
    EXPECT_FALSE(w.position._loaded_from_setlist);
    EXPECT_FALSE(w.position.current_setlist_index);
    EXPECT_FALSE(w.player->btn_next->isEnabled());
}

TEST_F(Player, CancelledFileDialogChangesNothing) {
    MainWindow& w = make_window();
    load_with_button(write_song(steady_song(2), QStringLiteral("Keep.mid")));
    w.player->btn_load->click();  // the dialog answers with nothing
    EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("Keep.mid"));
    // The router keeps the earlier file's full path, not just the title that is shown.
    EXPECT_EQ(router->current_song_path(), data_file(QStringLiteral("Keep.mid")).toStdString());
}

struct BadSongCase {
    const char* name;
    std::vector<std::uint8_t> bytes;  // empty: the file does not exist
};

class PlayerBadSong : public WindowTest, public ::testing::WithParamInterface<BadSongCase> {};

TEST_P(PlayerBadSong, ShowsTheLoadErrorAndKeepsThePreviousSongPlayable) {
    MainWindow& w = make_window();
    load_with_button(write_song(steady_song(2), QStringLiteral("Good.mid")));
    // An empty byte list means nothing is written, so the load meets a missing file.
    const QString bad = GetParam().bytes.empty() ? data_file(QStringLiteral("gone.mid"))
                                                 : write_song(GetParam().bytes, QStringLiteral("bad.mid"));

    load_with_button(bad);

    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "critical");
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Error loading MIDI"));
    // The message is "Could not load", the path, a blank line, then the loader's reason; the size
    // check below makes sure a reason follows.
    const QString prefix = QStringLiteral("Could not load\n") + bad + QStringLiteral("\n\n");
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(prefix)) << dialogs->shown[0].text.toStdString();
    EXPECT_GT(dialogs->shown[0].text.size(), prefix.size()) << "the loader's reason is missing";
    EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("Good.mid"));

    sent->clear();
    w.player->btn_play->click();
    // The note expected from the good song proves that the failed load left the router's song in
    // place.
    EXPECT_TRUE(wait_until([&] { return was_sent({0x92, 67, 90}); })) << "the previous song does not play";
}

// Three failing inputs: a path that was never written, a plain text file, and a file that starts
// like a MIDI header but is cut short.
INSTANTIATE_TEST_SUITE_P(Files, PlayerBadSong,
                         ::testing::Values(BadSongCase{"missing", {}},
                                           BadSongCase{"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
                                           BadSongCase{"header_only", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Player, OpenFromTheSystemIgnoresFoldersAndReportsMissingFiles) {
    MainWindow& w = make_window();
    // An empty path and a folder are both ignored without any dialog; loads_settled() is expected
    // to report that no load is left pending after each one.
    w.open_midi_from_external(QString());
    EXPECT_TRUE(loads_settled());
    w.open_midi_from_external(QDir::tempPath());
    EXPECT_TRUE(loads_settled());
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("No song loaded"));

    // Running from the data folder makes the relative name below resolve there, and the warning
    // shows the absolute path built from that folder.
    const WorkingFolder here(data_file(QString()));
    w.open_midi_from_external(QStringLiteral("vanished.mid"));
    EXPECT_TRUE(loads_settled());
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "warning");
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("File not found"));
    EXPECT_EQ(dialogs->shown[0].text,
              QStringLiteral("The file does not exist:\n") + QDir(data_file(QString())).absoluteFilePath("vanished.mid"));
}

// A FIFO without a writer, handed over like a song (a file-open event, a
// second start): refused at once with what it is; an ordinary open would wait
// for a writer for ever and freeze the window.
TEST_F(Player, OpenFromTheSystemRefusesSpecialFilesWithoutBlocking) {
    MainWindow& w = make_window();
    const QString fifo = data_file(QStringLiteral("fifo.mid"));
    // mkfifo returns 0 on success, and mode 0600 limits the pipe to its owner.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // /dev/zero is a character device, so it is not a regular file either, and reading it would
    // never reach an end.
    for (const QString& path : {fifo, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        // Cleared on each round so the size check counts only this path's dialog.
        dialogs->shown.clear();
        w.open_midi_from_external(path);
        EXPECT_TRUE(loads_settled());
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Cannot open file"));
        EXPECT_TRUE(dialogs->shown[0].text.startsWith(QStringLiteral("Not a regular file ("))) << dialogs->shown[0].text.toStdString();
        EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("No song loaded"));
    }
}

TEST_F(Player, OpenFromTheSystemLoadsAndLeavesTheSetlist) {
    MainWindow& w = make_window();
    // As if song 2 of a setlist were loaded and playing transposed.
    w.position = SetlistPosition{true, 0, 1, 2, true, 0, 1};
    w.player->lbl_setlist_index->setText(QStringLiteral("2/3"));
    w.player->set_next_track(QStringLiteral("Next: Encore.mid"));
    w.player->transpose_control->set_value(-2);
    write_song(steady_song(2), QStringLiteral("Requested.mid"));
    const WorkingFolder here(data_file(QString()));

    w.open_midi_from_external(QStringLiteral("Requested.mid"));
    EXPECT_TRUE(loads_settled());

    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(router->current_song_path(), data_file(QStringLiteral("Requested.mid")).toStdString());
    EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("Requested.mid"));
    EXPECT_EQ(w.player->lbl_next_track->text(), QString());
    EXPECT_EQ(w.label_texts().next_track, "");
    EXPECT_EQ(w.player->lbl_setlist_index->text(), QString());
    EXPECT_FALSE(w.position.setlist_mode);
    EXPECT_FALSE(w.position._loaded_from_setlist);
    EXPECT_FALSE(w.position._current_song_index);
    EXPECT_FALSE(w.player->btn_next->isEnabled());
    EXPECT_EQ(router->transpose_value(), 0);
    EXPECT_EQ(w.player->transpose_control->value(), 0);
}

TEST_F(Player, PauseHoldsThePositionAndPlayResumesThere) {
    MainWindow& w = make_window();
    load_with_button(write_song(steady_song(4)));
    w.player->btn_play->click();
    // 700 ms of playback, so the pause lands past the 0.5 s that the assertion below requires.
    QTest::qWait(700);
    w.player->btn_play->click();
    ASSERT_FALSE(router->is_playing());
    const double paused_at = router->paused_elapsed();
    ASSERT_GT(paused_at, 0.5);

    // The display shows the held position and keeps showing it.
    w.update_table();
    // The label cuts to whole seconds, so a position of about 0.7 s still reads 00:00.
    EXPECT_EQ(w.player->lbl_time_current->text(), QStringLiteral("00:00"));
    // The slider counts thousandths of the song length, truncated, so the check repeats that
    // formula with the held position.
    EXPECT_EQ(w.player->slider_position->value(), static_cast<int>(paused_at / router->song_length() * 1000));
    QTest::qWait(300);
    // A further 300 ms must not move the held position, which is why an exact double comparison is
    // used.
    EXPECT_DOUBLE_EQ(router->paused_elapsed(), paused_at);

    w.player->btn_play->click();
    // Resume starts at the paused place, not at zero; the 0.2 s upper bound leaves room for the
    // time the click and the check take.
    EXPECT_GE(router->song_position(), paused_at);
    EXPECT_LT(router->song_position(), paused_at + 0.2);
}

TEST_F(Player, StopReturnsToTheStart) {
    MainWindow& w = make_window();
    load_with_button(write_song(steady_song(4)));
    w.player->btn_play->click();
    // Just over a second of play, so the current time cut to whole seconds reads 00:01.
    QTest::qWait(1100);
    w.update_table();
    EXPECT_EQ(w.player->lbl_time_current->text(), QStringLiteral("00:01"));

    w.player->btn_stop->click();
    EXPECT_FALSE(router->is_playing());
    // Stop resets the label at once, without a refresh; only the slider needs update_table().
    EXPECT_EQ(w.player->lbl_time_current->text(), QStringLiteral("00:00"));
    w.update_table();
    EXPECT_EQ(w.player->slider_position->value(), 0);
    EXPECT_EQ(router->song_position(), 0.0);
}

TEST_F(Player, PlayButtonSaysPauseAndTurnsBlueWithinOneRefresh) {
    MainWindow& w = make_window();
    load_with_button(write_song(steady_song(3)));
    w.update_table();
    const QString normal = w.player->btn_play->styleSheet();
    EXPECT_EQ(normal, w.player->button_style_default);

    w.player->btn_play->click();
    w.update_table();
    EXPECT_EQ(w.player->btn_play->styleSheet(), w.player->button_style_active);
    // The active style must contain this blue colour, so a restyle that drops it fails here.
    EXPECT_TRUE(w.player->btn_play->styleSheet().contains(QStringLiteral("#2e9afe")));
    EXPECT_EQ(w.player->btn_play->text(), QStringLiteral("❚❚ Pause"));

    w.player->btn_play->click();
    w.update_table();
    EXPECT_EQ(w.player->btn_play->styleSheet(), normal);
    // After a pause the button offers Resume rather than Play.
    EXPECT_EQ(w.player->btn_play->text(), QStringLiteral("▶ Resume"));
}

TEST_F(Player, SongEndReturnsTheButtonToNormal) {
    MainWindow& w = make_window();
    load_with_button(write_song(steady_song(1)));
    w.player->btn_play->click();
    w.update_table();
    ASSERT_TRUE(w.player->is_playing);
    // Allows up to 4 s for the router to reach the song's end, then up to 1 s more for the
    // window's own playing flag and style to follow.
    ASSERT_TRUE(wait_until([&] { return !router->is_playing(); }, 4000));
    EXPECT_TRUE(wait_until([&] { return !w.player->is_playing; }, 1000)) << "the display did not follow";
    EXPECT_EQ(w.player->btn_play->styleSheet(), w.player->button_style_default);
}

// ---- Scrubbing ----------------------------------------------------------------

struct ScrubCase {
    const char* name;
    bool play_first;  // playing when the drag starts (else paused at about 0.6 s)
    bool empty_song;  // a song of length 0
};

class PlayerScrub : public WindowTest, public ::testing::WithParamInterface<ScrubCase> {};

TEST_P(PlayerScrub, SeeksOnlyOnReleaseAndKeepsThePlayState) {
    const ScrubCase& c = GetParam();
    MainWindow& w = make_window();
    // A track with no events gives a song of length 0.
    const Bytes empty = SmfBuilder(0, 480).track(track_of({})).bytes();
    load_with_button(write_song(c.empty_song ? empty : steady_song(4)));
    if (!c.empty_song) {
        w.player->btn_play->click();
        QTest::qWait(600);
        // In the paused case the second click pauses at about 0.6 s.
        if (!c.play_first) w.player->btn_play->click();
    }
    w.update_table();
    const QString elapsed_before = w.player->lbl_time_current->text();
    const double position_before = router->song_position();
    QSlider* slider = w.player->slider_position;
    sent->clear();

    // The slider signals are emitted directly, without mouse events, so the press, move and
    // release happen in exactly this order, one step at a time.
    emit slider->sliderPressed();
    EXPECT_FALSE(router->is_playing()) << "the song plays on during the drag";
    // Controller 123 with value 0 on the first channel is the MIDI All Notes Off message.
    EXPECT_TRUE(was_sent({0xB0, 123, 0})) << "the press does not silence the notes";
    slider->setValue(750);
    emit slider->sliderMoved(750);
    w.update_table();  // the refresh leaves a dragged slider alone
    EXPECT_EQ(slider->value(), 750);
    emit slider->sliderReleased();

    // With a length of zero there is nothing to seek to: the release leaves the position, label
    // and play state as they were, but the scrub flag is still cleared.
    if (c.empty_song) {
        EXPECT_FALSE(router->is_playing());
        EXPECT_EQ(router->song_position(), position_before);
        EXPECT_EQ(w.player->lbl_time_current->text(), elapsed_before);
        EXPECT_FALSE(w.player->_is_scrubbing);
        return;
    }
    // The release seeks to value 750 of 1000, which is three quarters of the song.
    const double target = 0.75 * router->song_length();
    EXPECT_EQ(w.player->lbl_time_current->text(), PlayerControls::_format_time(target));
    EXPECT_EQ(router->is_playing(), c.play_first);
    EXPECT_EQ(w.player->is_playing, c.play_first);
    // The 0.1 s tolerance allows for the song moving on, while it plays, between the seek and the
    // check.
    EXPECT_NEAR(router->song_position(), target, 0.1);
    EXPECT_FALSE(w.player->_is_scrubbing);
    if (!c.play_first) {
        // Play resumes at the new place.
        w.player->btn_play->click();
        EXPECT_NEAR(router->song_position(), target, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Drags, PlayerScrub,
                         ::testing::Values(ScrubCase{"while_playing", true, false},
                                           ScrubCase{"while_paused", false, false},
                                           ScrubCase{"song_without_length", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Real mouse presses on the shown window's position bar.
class PlayerBar : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MainWindow& w = make_window();
        w.show();
        // Real mouse presses need the window exposed, so that the slider has its laid-out size
        // before any point on it is computed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        load_with_button(write_song(steady_song(8)));
    }
    QSlider* bar() const { return window->player->slider_position; }
    // Asks the current style where it draws the handle for the bar's present value, so a press
    // there grabs the handle instead of clicking the groove.
    QPoint handle_centre() const {
        QStyleOptionSlider option;
        option.initFrom(bar());
        option.orientation = bar()->orientation();
        option.minimum = bar()->minimum();
        option.maximum = bar()->maximum();
        option.sliderPosition = option.sliderValue = bar()->value();
        return bar()->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar()).center();
    }
    // A point at the given fraction of the bar's width, at mid height; for example, 0.75 of a
    // 400-pixel bar is x = 300.
    QPoint at_fraction(double f) const { return {static_cast<int>(bar()->width() * f), bar()->height() / 2}; }
    // The refresh timer runs; a few of its 80 ms periods.
    static void let_refresh_run() { QTest::qWait(250); }
};

TEST_F(PlayerBar, PlayButtonShowsThePauseWhileTheHandleIsHeld) {
    PlayerControls& p = *window->player;
    p.btn_play->click();
    // Waits for the refresh timer to turn Play active before the drag starts, so the later change
    // to default is caused by the drag.
    ASSERT_TRUE(wait_until([&] { return p.btn_play->styleSheet() == p.button_style_active; }));

    QTest::mousePress(bar(), Qt::LeftButton, {}, handle_centre());
    ASSERT_TRUE(p._is_scrubbing);
    EXPECT_FALSE(router->is_playing());
    let_refresh_run();
    EXPECT_EQ(p.btn_play->styleSheet(), p.button_style_default) << "Play still blue while the drag holds the song";

    QTest::mouseRelease(bar(), Qt::LeftButton, {}, handle_centre());
    // Releasing over the unmoved handle resumes playback, because the song was playing before the
    // press.
    EXPECT_TRUE(router->is_playing());
    EXPECT_TRUE(wait_until([&] { return p.btn_play->styleSheet() == p.button_style_active; }));
}

struct BarClickCase {
    const char* name;
    bool playing;
    double fraction;  // of the bar's width
};

// Lets gtest print a parameter by its name instead of as raw bytes.
void PrintTo(const BarClickCase& c, std::ostream* os) { *os << c.name; }

class PlayerBarClick : public PlayerBar, public ::testing::WithParamInterface<BarClickCase> {};

TEST_P(PlayerBarClick, SeeksWhereTheBarWasClicked) {
    const BarClickCase& c = GetParam();
    PlayerControls& p = *window->player;
    if (c.playing) p.btn_play->click();
    sent->clear();

    // A click on the groove away from the handle jumps straight there; no scrub state remains
    // afterwards and the play state is kept.
    QTest::mouseClick(bar(), Qt::LeftButton, {}, at_fraction(c.fraction));
    EXPECT_FALSE(p._is_scrubbing);
    EXPECT_EQ(router->is_playing(), c.playing);
    // The handle's own width keeps the value a little off the pixel.
    const double target = c.fraction * router->song_length();
    // The tolerance is 8% of the length, so for a target of 0.75 any position from 0.67 to 0.83 of
    // the song passes.
    EXPECT_NEAR(router->song_position(), target, 0.08 * router->song_length());
    EXPECT_TRUE(was_sent({0xB0, 123, 0})) << "a jump silences what was sounding";

    let_refresh_run();
    // After several refreshes the handle must still be within 100 of the 1000 steps of the clicked
    // place, so the refresh did not pull it back to the old position.
    EXPECT_NEAR(bar()->value(), c.fraction * 1000, 100) << "the handle snapped back";
    EXPECT_EQ(p.btn_play->styleSheet(), c.playing ? p.button_style_active : p.button_style_default);
}

INSTANTIATE_TEST_SUITE_P(Clicks, PlayerBarClick,
                         ::testing::Values(BarClickCase{"ForwardWhilePlaying", true, 0.75},
                                           BarClickCase{"ForwardWhileStopped", false, 0.6},
                                           BarClickCase{"NearTheEndWhileStopped", false, 0.9}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Lengths ------------------------------------------------------------------

TEST_F(Player, TotalTimeIsTheRoundedLengthTheSetlistsShow) {
    MainWindow& w = make_window();
    // 2.75 s: cut it would read 00:02, rounded 00:03.
    const QString path = write_song(
        SmfBuilder(0, 480).track(track_of({ev(0, {0x90, 60, 100}), ev(SECOND * 11 / 4, {0x80, 60, 0})})).bytes());
    load_with_button(path);
    ASSERT_NEAR(router->song_length(), 2.75, 1e-6);
    // The setlist text is computed from the file by get_midi_length and format_length, so the
    // player label is compared against a separate path that rounds 2.75 s up.
    const QString setlist_text = QString::fromStdString(format_length(get_midi_length(path.toStdString())));
    EXPECT_EQ(setlist_text, QStringLiteral("00:03"));

    EXPECT_EQ(w.player->lbl_time_total->text(), setlist_text);
    w.update_table();
    EXPECT_EQ(w.player->lbl_time_total->text(), setlist_text) << "the refresh shows another length";
    w.player->btn_play->click();
    w.update_table();
    EXPECT_EQ(w.player->lbl_time_total->text(), setlist_text);
    // Even while the handle is held, when the current-time label follows the drag, the total must
    // stay the rounded length.
    emit w.player->slider_position->sliderPressed();
    w.update_table();
    EXPECT_EQ(w.player->lbl_time_total->text(), setlist_text) << "while the handle is held";
    emit w.player->slider_position->sliderReleased();
}

TEST(PlayerFormatTime, CutsToWholeSeconds) {
    // Negative and NaN inputs read 00:00, and minutes are not capped: 5999.9 s is cut to 99:59,
    // and 6000 s reads 100:00.
    const std::pair<double, const char*> cases[] = {{-5, "00:00"},    {0, "00:00"},     {59.9, "00:59"},
                                                    {61, "01:01"},    {3600, "60:00"},  {5999.9, "99:59"},
                                                    {6000, "100:00"}, {std::nan(""), "00:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(PlayerControls::_format_time(seconds), QString::fromLatin1(text)) << seconds;
}

// ---- Control surface --------------------------------------------------------

TEST_F(Player, ControlSurfaceButtonsWorkLikeTheWindowButtons) {
    MainWindow& w = make_window();
    load_with_button(write_song(steady_song(4)));
    // Each press sends value 127 and then 0, like a physical button going down and up, and
    // process_events() then passes both on to the window.
    auto press = [&](int control) {
        router->_nano_callback(MidiMessage::control_change(0, control, 127));
        router->_nano_callback(MidiMessage::control_change(0, control, 0));
        router->process_events();
    };

    press(41);  // play
    EXPECT_TRUE(router->is_playing());
    QTest::qWait(300);
    press(41);  // pause
    EXPECT_FALSE(router->is_playing());
    EXPECT_GT(router->paused_elapsed(), 0.2);

    sent->clear();
    press(45);  // panic
    // 0xBF is a control change on the sixteenth channel, so the panic reaches the last channel
    // too, while the paused position stays where it was.
    EXPECT_TRUE(was_sent({0xBF, 123, 0}));
    EXPECT_GT(router->paused_elapsed(), 0.2);

    press(44);  // next, with no setlist: nothing
    // With no setlist, the next action leaves the router on the file loaded above.
    EXPECT_EQ(router->current_song_path(), data_file(QStringLiteral("song.mid")).toStdString());

    // Control 41 resumes play first, so control 42 has a playing song to stop.
    press(41);
    press(42);  // stop
    EXPECT_FALSE(router->is_playing());
    EXPECT_EQ(router->song_position(), 0.0);
    EXPECT_EQ(w.player->lbl_time_current->text(), QStringLiteral("00:00"));

    // An action name other than the ones used above must not start playback.
    emit router->control_action(QStringLiteral("dance"));
    EXPECT_FALSE(router->is_playing());
}

}  // namespace
}  // namespace tolvo::test

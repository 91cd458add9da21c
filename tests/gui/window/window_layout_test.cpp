// The window against outside data and small screens: texts that come from
// files, setlists and the update server are shown as plain text and never
// widen the window; the whole window fits a 1024×768 screen with the audio
// panel open or closed; the setlist check dialog reads well and stays out of
// the way. Real window under the offscreen platform, measured by geometry.
#include <httplib.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QComboBox>
#include <QPointer>
#include <cmath>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "gui/devices/audio_panel.h"
#include "gui/devices/device_selection.h"
#include "gui/devices/sound_banner.h"
#include "engine/midi_router.h"
#include "gui/player/channel_table.h"
#include "gui/player/family_sliders.h"
#include "gui/player/player_controls.h"
#include "gui/setlists/setlist_check_dialog.h"
#include "qt_printers.h"
#include "setlist_test_support.h"

#include <gtest/gtest.h>

namespace tolvo::test {
namespace {

// Formats a rectangle as width x height + x + y, so failure messages show geometry compactly; a
// 1024-wide, 728-tall rectangle at the origin reads "1024x728+0+0".
std::string text(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
           std::to_string(r.y());
}

// A small screen as a laptop on a music stand has it: 1024×768 less a panel
// or title bar.
constexpr int SCREEN_W = 1024;
// 768 less 40 leaves 728 pixels of usable height, while the full 1024 pixels of width stay usable.
constexpr int SCREEN_H = 768 - 40;

// A local update server that announces a version of `length` characters.
class HugeVersionServer {
public:
    // Appends ".0" while two more characters still fit, so the string never exceeds `length`
    // unless `length` is below 1. For 20000 it stops at 19999 characters: "9" plus 9999 pairs. The
    // next pair would need 20001.
    explicit HugeVersionServer(std::size_t length) {
        std::string version = "9";
        while (version.size() + 2 <= length) version += ".0";
        version_ = version;
        // The handler runs on the server's thread and reads version_, which is set before the
        // route is registered and the thread starts, and is never changed afterwards.
        server_.Get("/latest.php", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"latest_version\": \"" + version_ + "\"}", "application/json");
        });
        // Binding to any free port on the loopback address keeps runs from colliding; url() builds
        // its address from this port.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread. The poll below returns only once
        // the server accepts, so the window's first request cannot arrive too early.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HugeVersionServer() {
        // stop makes listen_after_bind return; only after that can join finish, so reversing these
        // two calls would hang the destructor.
        server_.stop();
        thread_.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/latest.php").arg(port_); }
    const std::string& version() const { return version_; }

private:
    httplib::Server server_;
    std::string version_;
    int port_ = 0;
    std::thread thread_;
};

class WindowLayout : public SetlistWindowTest {
protected:
    // Builds the window through the base fixture, shows it and runs pending events, so geometry
    // read afterwards is that of the shown window. The fixture owns the window; the reference dies
    // when the fixture resets it.
    MainWindow& shown_window() {
        MainWindow& w = make_window();
        w.show();
        settle();
        return w;
    }
    static void settle() {
        // Several rounds let events posted while handling others, such as layout requests and
        // resizes, run before anything is measured.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // The rectangle of `child` in the window's coordinates.
    static QRect in_window(const QWidget* child, const QWidget* window) {
        // mapTo gives the child's top-left corner in window coordinates, and the child's own size
        // completes the rectangle. A 100×20 label whose corner maps to (10,700) gives
        // 100x20+10+700.
        return QRect(child->mapTo(window, QPoint(0, 0)), child->size());
    }
    static void expect_inside(const QWidget* child, const MainWindow& w, const char* what) {
        // The window's rect starts at (0,0) with the window's size, so any child pixel beyond its
        // edges fails the check.
        EXPECT_TRUE(w.rect().contains(in_window(child, &w)))
            << what << " at " << text(in_window(child, &w)) << " outside the window " << text(w.rect());
    }
};

TEST_F(WindowLayout, AHugeVersionFromTheUpdateServerDoesNotWidenTheWindow) {
    // A version of almost 20000 characters stands in for any over-long text the update server
    // could send.
    HugeVersionServer server(20000);
    ASSERT_GE(server.version().size(), 19990u);
    // make_window reads update_url when it builds the options, so the URL must be set before the
    // window is shown.
    update_url = server.url();
    MainWindow& w = shown_window();
    // The update check is asynchronous; the Info button turning visible within 10 s means the
    // notice has arrived.
    ASSERT_TRUE(wait_until([&] { return w.btn_update->isVisible(); }, 10000)) << "no notice";
    settle();
    EXPECT_EQ(w.lbl_update->textFormat(), Qt::PlainText);
    EXPECT_TRUE(w.lbl_update->text().contains(QString::fromStdString(server.version()))) << "the notice lost the version";
    // Both the size hint and the actual width are checked: a hint wider than 1024 would let the
    // layout force the window wider later.
    EXPECT_LE(w.minimumSizeHint().width(), SCREEN_W);
    EXPECT_LE(w.width(), SCREEN_W) << "the notice widened the window";
    expect_inside(w.btn_update, w, "the Info button");
    expect_inside(w.lbl_update, w, "the notice");
    w.lbl_update->grab();  // drawn: cut short, with the whole text in its tooltip
    // The full text must survive as the tooltip; the message prints the tooltip's length and the
    // label's width to show how much was cut.
    EXPECT_TRUE(w.lbl_update->toolTip() == w.lbl_update->text()) << "no tooltip for a text cut short " << w.lbl_update->toolTip().size() << " " << w.lbl_update->width();
}

TEST_F(WindowLayout, SongAndSetlistNamesArePlainTextAndNeverWidenTheWindow) {
    // Tags and an ampersand in a file name must show literally, never as formatting.
    const QString markup = write_song(steady_song(1), QStringLiteral("<b>bold & <i>it.mid"));
    const QString long_name =
        write_song(steady_song(1), QString(200, u'W') + QStringLiteral(".mid"));
    // A 300-character setlist name adds a third source of long text next to the two song names.
    Setlist gig(std::string(300, 'S'));
    gig.songs.emplace_back(markup.toStdString());
    gig.songs.emplace_back(long_name.toStdString());
    store({gig});
    MainWindow& w = shown_window();
    // The window is set to the small screen before loading, so any growth caused by a long name
    // shows in the checks below.
    w.resize(SCREEN_W, SCREEN_H);
    settle();

    struct Shown {
        const char* what;
        QLabel* label;
    };
    const Shown labels[] = {
        {"song title", w.player->lbl_song_title},
        {"next song", w.player->lbl_next_track},
        {"setlist index", w.player->lbl_setlist_index},
        {"setlist name", panel().lbl_song_info_center},
        {"update notice", w.lbl_update},
    };
    // The format is checked before anything loads, so it must be plain from the start and not only
    // after a particular text is set.
    for (const Shown& s : labels) EXPECT_EQ(s.label->textFormat(), Qt::PlainText) << s.what;

    load_with_button(markup);
    settle();
    // The title equals the file name with tags, ampersand and extension intact, so nothing was
    // parsed or stripped.
    EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("<b>bold & <i>it.mid"));
    EXPECT_FALSE(w.player->lbl_song_title->grab().isNull());
    // The 200-character name comes second, so the width checks see the longest title the window
    // has shown.
    load_with_button(long_name);
    settle();
    EXPECT_LE(w.minimumSizeHint().width(), SCREEN_W);
    EXPECT_LE(w.width(), SCREEN_W);
    for (const Shown& s : labels) expect_inside(s.label, w, s.what);
}

TEST_F(WindowLayout, FitsA1024x768ScreenWithTheAudioPanelOpenOrClosed) {
    MainWindow& w = shown_window();
    // First the size the window picks by itself, then the size forced to the small screen.
    EXPECT_LE(w.width(), SCREEN_W);
    EXPECT_LE(w.height(), SCREEN_H) << "the first size is larger than the screen";
    w.resize(SCREEN_W, SCREEN_H);
    settle();
    // Kept so closing the panel can be checked to restore exactly this size.
    const QSize closed = w.size();

    // The settings button toggles the audio group: this first click opens it, and the second click
    // further down closes it.
    w.btn_settings->click();
    settle();
    ASSERT_TRUE(w.group_audio->isVisible());
    // A minimum height above 728 would mean the layout cannot shrink to the screen at all.
    EXPECT_LE(w.minimumSizeHint().height(), SCREEN_H) << "the open panel needs more than the screen";
    EXPECT_LE(w.height(), SCREEN_H) << "the open panel pushed the window off the screen";
    expect_inside(w.group_audio, w, "the audio panel");
    expect_inside(w.player, w, "the player");
    // Every channel row of the table can be seen.
    for (int ch = 0; ch < 16; ++ch) {
        SCOPED_TRACE(ch);
        const QRect row = w.table->visualItemRect(w.table->item(ch, 0));
        EXPECT_TRUE(w.table->viewport()->rect().contains(row)) << text(row) << " in " << text(w.table->viewport()->rect());
    }
    expect_inside(w.table, w, "the channel table");

    w.btn_settings->click();
    settle();
    EXPECT_FALSE(w.group_audio->isVisible());
    EXPECT_EQ(w.size(), closed) << "closing the panel gives its room back";
}

// ---- The setlist check dialog -----------------------------------------------

TEST_F(WindowLayout, CheckDialogReadsWellStaysClearOfTheSongsAndClosesWithEscape) {
    // A stub checker reports one row per song, in order, with positions counted from 1 and a fixed
    // length of 60 s, so the dialog fills without opening any file. make_window reads it, so it
    // must be set first.
    setlist_checker = [](const Setlist& s, const std::function<void(const SetlistCheckRow&)>& on_row) {
        for (std::size_t i = 0; i < s.songs.size(); ++i) {
            SetlistCheckRow row;
            row.position = static_cast<int>(i) + 1;
            row.path = s.songs[i].path;
            row.title = s.songs[i].title;
            row.length = 60.0;
            on_row(row);
        }
    };
    Setlist gig("Gig");
    // The twelve paths in the data folder are never written; only the stub reads them. Twelve rows
    // give the double-click on row 9 a song well down the list.
    for (int i = 0; i < 12; ++i) gig.songs.emplace_back(data_file(QStringLiteral("s%1.mid").arg(i)).toStdString());
    store({gig});
    MainWindow& w = shown_window();
    w.resize(SCREEN_W, SCREEN_H);
    w.move(0, 0);
    settle();

    // The setlist's context menu is built directly instead of being opened by a click; the test
    // owns it.
    std::unique_ptr<QMenu> menu = panel().setlist_menu_for(0);
    ASSERT_TRUE(menu);
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Check setlist…")) entry = a;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    // QPointer turns null if the dialog is deleted, so the check after Escape works whether the
    // dialog is hidden or destroyed.
    QPointer<SetlistCheckDialog> dialog = panel().findChild<SetlistCheckDialog*>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(wait_until([&] { return dialog->done(); }));
    settle();

    // The headers are whole: as tall as in the same dialog with nothing
    // around it, and taller than their text.
    SetlistCheckDialog alone(gig);
    alone.show();
    settle();
    const QHeaderView* header = dialog->table->horizontalHeader();
    EXPECT_EQ(header->height(), alone.table->horizontalHeader()->height());
    // The header must be at least 4 px taller than the text's line height; a 17-px line needs a
    // header of 21 or more.
    EXPECT_GE(header->height(), header->fontMetrics().height() + 4);
    EXPECT_EQ(in_window(header, dialog.data()).top(), in_window(alone.table->horizontalHeader(), &alone).top())
        << "the panel's margins reach into the dialog";
    alone.close();

    // It opened clear of the song list; a double-click selects a song the
    // performer can see.
    const QRect songs(panel().lst_songs->mapToGlobal(QPoint(0, 0)), panel().lst_songs->size());
    EXPECT_FALSE(dialog->frameGeometry().intersects(songs)) << text(dialog->frameGeometry()) << " covers " << text(songs);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(dialog->frameGeometry()));
    // The signal is emitted directly instead of simulating a mouse double-click; row 9 is the
    // tenth song, in the title column.
    emit dialog->table->cellDoubleClicked(9, SetlistCheckDialog::col_title);
    settle();
    const int song = panel().lst_songs->currentRow();
    ASSERT_GE(song, 0);
    const QRect item = panel().lst_songs->visualItemRect(panel().lst_songs->item(song));
    // visualItemRect is in viewport coordinates, so it is mapped from the viewport, not from the
    // list widget, to global coordinates.
    const QRect item_global(panel().lst_songs->viewport()->mapToGlobal(item.topLeft()), item.size());
    EXPECT_FALSE(dialog->frameGeometry().intersects(item_global));

    // Key events go to the active window, so the dialog is activated first for the Escape to reach
    // it.
    dialog->activateWindow();
    QTest::keyClick(dialog->table, Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return dialog.isNull() || !dialog->isVisible(); })) << "Escape did not close it";
}

// ---- Status texts --------------------------------------------------------------

double luminance(const QColor& c) {
    // Linearises each 0..1 channel, small values by division and the rest by the power curve, then
    // weights green most. Black gives 0 and white gives 1.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // Adding 0.05 to each luminance keeps the ratio finite: it runs from 1 for equal colours to 21
    // for black on white (1.05 / 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Sets the window, base and button roles to one background and their text roles to one foreground,
// so every widget sees the same pair.
QPalette palette_with_window(const QColor& window, const QColor& text) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    return p;
}

// The colour a label's text is drawn in once its style sheet is applied.
QColor text_colour(QLabel* label) {
    // Polishing applies the style sheet to the palette first; otherwise the inherited colour could
    // be read instead.
    label->ensurePolished();
    return label->palette().color(label->foregroundRole());
}

TEST_F(WindowLayout, StatusTextsAreReadableInBothThemes) {
    // The application palette is restored at the end, so later tests see the original.
    const QPalette saved = QApplication::palette();
    struct Mode {
        const char* name;
        QPalette palette;
    };
    const Mode modes[] = {
        {"light", palette_with_window(QColor(0xef, 0xef, 0xef), Qt::black)},
        {"light on white", palette_with_window(Qt::white, Qt::black)},
        {"dark", palette_with_window(QColor(0x2b, 0x2b, 0x2b), Qt::white)},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        // The palette is set before the window is built, so its widgets take it up when they are
        // created.
        QApplication::setPalette(m.palette);
        MainWindow& w = shown_window();
        // The update handler is called directly, so the notice has text without a server.
        w._on_update_available(QStringLiteral("9.9"), {});
        w.sound_banner->show_problem(QStringLiteral("could not start audio driver 'alsa'"));
        w.resize(SCREEN_W, SCREEN_H);
        // The audio panel is opened so the driver state label is on screen.
        w.btn_settings->click();
        settle();
        // Kept for a look by eye: the whole window at 1024×768, panel open.
        QDir().mkpath(QStringLiteral(TOLVO_GUI_ARTIFACT_DIR));
        // Spaces in a mode's name become dashes, so "light on white" is saved as
        // window-light-on-white-1024x768.png.
        w.grab().save(QStringLiteral(TOLVO_GUI_ARTIFACT_DIR "/window-%1-1024x768.png")
                          .arg(QString::fromLatin1(m.name).replace(u' ', u'-')));
        const QColor background = w.palette().color(QPalette::Window);
        struct Line {
            const char* what;
            QLabel* label;
            QColor on;
        };
        const Line lines[] = {
            {"output status (a problem here: nothing opens)", w.devices->lbl_output_status, background},
            {"control input", w.devices->lbl_input_activity, background},
            {"update notice", w.lbl_update, background},
            {"audio driver state", w.audio_panel->lbl_driver_state, background},
            {"no-sound banner", w.sound_banner->lbl_reason, QColor(w.sound_banner->property("tolvo_banner_bg").toString())},
        };
        for (const Line& l : lines) {
            const QColor fg = text_colour(l.label);
            // The line's own colour, not the palette's text colour.
            if (l.on == background) {
                EXPECT_NE(fg, m.palette.color(QPalette::WindowText)) << l.what;
            }
            // 4.5 is the minimum ratio; for scale, black on the 0xef grey gives about 18.3.
            EXPECT_GE(contrast(fg, l.on), 4.5) << l.what << ": " << fg.name().toStdString() << " on "
                                               << l.on.name().toStdString();
        }
        // The player row's state word, in each state's colour.
        for (const QString& colour : w.player->state_colours)
            EXPECT_GE(contrast(QColor(colour), background), 4.5) << "state word " << colour.toStdString();
        // The window is reset before the router it was built on, so the next mode builds a fresh
        // window under its own palette.
        window.reset();
        router.reset();
    }
    QApplication::setPalette(saved);
}

// ---- No sound -------------------------------------------------------------------

// No sound card here: ALSA cannot start, as on a desktop whose sound server
// holds the card. The performer is told where they look, in words, with the
// way to the fix.
TEST_F(WindowLayout, SilentSynthesizerIsToldInThePlayerRowWithTheWayToTheSettings) {
    const QByteArray saved_driver = qgetenv("TOLVO_AUDIO_DRIVER");
    // The test entry sets this variable to "none" when it is empty; unsetting it lets the
    // configured "alsa" driver be tried. It is put back right after the window is created.
    qunsetenv("TOLVO_AUDIO_DRIVER");
    outputs = {INTERNAL_TSF_NAME};
    settings().midi_output = INTERNAL_TSF_NAME;
    settings().audio.audio_driver = "alsa";
    MainWindow& w = shown_window();
    qputenv("TOLVO_AUDIO_DRIVER", saved_driver);

    // The router must report why its synthesizer failed to start; the banner text is built from
    // that failure.
    EXPECT_NE(router->synth_start_error(), "");
    ASSERT_TRUE(w.sound_banner->isVisible()) << "silent without a word";
    EXPECT_EQ(w.sound_banner->lbl_reason->text(),
              QStringLiteral("No sound from the internal synthesizer: its ALSA audio output did not start. The sound "
                             "card may be taken by a sound server or another program; choose another audio driver."));
    // Right under the player, inside the window.
    const QRect player = in_window(w.player, &w), banner = in_window(w.sound_banner, &w);
    // Starting at or below the player's bottom edge and within 20 px places the banner directly
    // under the player.
    EXPECT_GE(banner.top(), player.bottom());
    EXPECT_LT(banner.top() - player.bottom(), 20);
    expect_inside(w.sound_banner, w, "the banner");
    // Only the prefix is checked; the reason after it is not fixed.
    EXPECT_EQ(w.audio_panel->lbl_driver_state->text().left(8), QStringLiteral("Silent: "));

    EXPECT_FALSE(w.group_audio->isVisible());
    w.sound_banner->btn_audio_settings->click();
    settle();
    EXPECT_TRUE(w.group_audio->isVisible()) << "the button opens the audio settings";
    // The driver combo preselects the failing driver through its item data.
    EXPECT_EQ(w.audio_panel->combo_driver->currentData().toString(), QStringLiteral("alsa"));
}

TEST(SoundProblemText, ReasonsInWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"could not start audio driver 'pulseaudio'", "its PulseAudio audio output did not start"},
        {"no audio driver could start (tried jack, alsa)", "no audio output could start (tried JACK, ALSA)"},
        {"SoundFont could not be loaded: /x.sf2", "its SoundFont could not be loaded"},
        {"FluidSynth niet beschikbaar: libfluidsynth.so.3", "FluidSynth is not installed"},
    };
    // Each case checks only that the converted sentence contains the phrase, so wording around it
    // may change.
    for (const auto& [error, words] : cases)
        EXPECT_TRUE(sound_problem_text(QString::fromLatin1(error)).contains(QString::fromLatin1(words)))
            << sound_problem_text(QString::fromLatin1(error)).toStdString();
}

}  // namespace
}  // namespace tolvo::test

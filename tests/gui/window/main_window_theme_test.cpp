// The light and dark theme: the colours of representative widgets under a
// dark and a light application palette, a switch while the window runs,
// and message boxes over the window that stay readable in both modes.
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPalette>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include "core/settings.h"
#include <QIcon>
#include <QImage>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "gui/player/channel_table.h"
#include "gui/player/family_sliders.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/player/transpose_control.h"
#include "gui/window/window_theme.h"
#include "qt_printers.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

// Only six colour roles are set; every other role keeps the QPalette default.
QPalette dark_palette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, Qt::white);
    return p;
}

QPalette light_palette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Button, QColor(0xe0, 0xe0, 0xe0));
    p.setColor(QPalette::ButtonText, Qt::black);
    return p;
}

// Each Expected holds a mode name, the palette that produces it, whether the window should judge
// itself dark, and the colour strings that its widgets' style sheets must contain.
struct Expected {
    const char* mode;
    QPalette palette;
    bool dark;
    const char* table_bg;
    const char* list_bg;
    const char* button_bg;
    const char* group_colour;
    const char* title_colour;
};

class WindowTheme : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The application palette is kept so that TearDown can put it back after the test changes
        // it.
        saved_ = QApplication::palette();
    }
    void TearDown() override {
        WindowTest::TearDown();
        // A test stopped with a chosen theme must not leave its palette kept
        // as the desktop's for the tests after it.
        apply_theme_choice(ThemeChoice::system);
        // The palette is restored after the theme is reset to system, so the saved palette is the
        // last one set.
        QApplication::setPalette(saved_);
    }

    // Colours are checked as substrings of style sheets. For example, DARK's table_bg "#202020"
    // must appear as "background-color: #202020;" in both tables.
    void expect_colours(MainWindow& w, const Expected& e) {
        SCOPED_TRACE(e.mode);
        EXPECT_EQ(w._is_dark(), e.dark);
        for (QTableWidget* t : {static_cast<QTableWidget*>(w.table), static_cast<QTableWidget*>(w.familyTable)})
            EXPECT_TRUE(t->styleSheet().contains(QStringLiteral("background-color: %1;").arg(e.table_bg)))
                << t->styleSheet().toStdString();
        EXPECT_TRUE(w.setlist_group->lst_setlists->styleSheet().contains(
            QStringLiteral("QListWidget { background-color: %1;").arg(e.list_bg)));
        EXPECT_TRUE(w.player->btn_play->styleSheet().contains(QStringLiteral("background-color: %1;").arg(e.button_bg)));
        // While not playing, the play button's sheet must equal the default style exactly, not
        // merely contain the colour.
        EXPECT_EQ(w.player->btn_play->styleSheet(), w.player->button_style_default);
        EXPECT_TRUE(w.player->transpose_control->btn_up->styleSheet().contains(e.button_bg));
        // The audio group's text colour is checked inside its own style sheet.
        EXPECT_TRUE(w.group_audio->styleSheet().contains(QStringLiteral("color: %1;").arg(e.group_colour)));
        // Re-theming must not drop the group's own margin rule.
        EXPECT_TRUE(w.setlist_group->styleSheet().contains(QStringLiteral("margin-top: 4px")))
            << "a group's own rules are kept";
        EXPECT_TRUE(w.player->lbl_song_title->styleSheet().contains(QStringLiteral("color: %1;").arg(e.title_colour)));

        // Labels with a colour of their own keep it in both modes.
        EXPECT_TRUE(w.lbl_update->styleSheet().contains(theme_colors(e.dark, false).notice));
        // The family value label keeps the fixed blue in both modes.
        EXPECT_TRUE(w.familyTable->family_value_labels[0]->styleSheet().contains(QStringLiteral("#2e9afe")));
        // A label without one follows the palette, which is readable.
        w.lbl_sf->ensurePolished();
        const QColor text = w.lbl_sf->palette().color(QPalette::WindowText);
        const QColor back = w.palette().color(QPalette::Window);
        // The lightness gap must exceed 120 out of 255. For example, white text (255) on the dark
        // window #2b2b2b (43) gives 212.
        EXPECT_GT(std::abs(text.lightness() - back.lightness()), 120) << e.mode;
    }

    QPalette saved_;
};

// DARK's list_bg equals its palette's Base colour #1e1e1e, but its button_bg #444444 differs from
// the palette's Button colour #353535. LIGHT's list_bg and button_bg match its Base and Button
// colours.
const Expected DARK{"dark", dark_palette(), true, "#202020", "#1e1e1e", "#444444", "#ffffff", "#ffffff"};
const Expected LIGHT{"light", light_palette(), false, "#e5e5e5", "#ffffff", "#e0e0e0", "#000000", "#000000"};

void save_grab(MainWindow& w, const char* name) {
    const QString folder = QStringLiteral(TOLVO_GUI_ARTIFACT_DIR);
    QDir().mkpath(folder);
    // The result of save is not checked here, so a failed grab does not fail the test.
    w.grab().save(folder + QStringLiteral("/") + QString::fromLatin1(name));
}

TEST_F(WindowTheme, FollowsThePaletteAtStartAndWhenItChanges) {
    QApplication::setPalette(DARK.palette);
    MainWindow& w = make_window();
    w.show();
    expect_colours(w, DARK);
    save_grab(w, "theme_dark.png");

    QApplication::setPalette(LIGHT.palette);
    // Processing events delivers the palette change to the window before its colours are read.
    QApplication::processEvents();
    expect_colours(w, LIGHT);
    save_grab(w, "theme_light.png");

    QApplication::setPalette(DARK.palette);
    QApplication::processEvents();
    expect_colours(w, DARK);
}

// Started on light, the play button switches to the active style while playing, keeps it through a
// switch to dark, and returns to the default style after stop.
TEST_F(WindowTheme, PlayButtonIsActiveWhilePlayingAlsoAfterAThemeChange) {
    QApplication::setPalette(LIGHT.palette);
    MainWindow& w = make_window();
    EXPECT_EQ(w.player->btn_play->styleSheet(), w.player->button_style_default);
    load_with_button(write_song(steady_song(5)));
    w.player->btn_play->click();
    ASSERT_TRUE(wait_until([&] {
        // update_table runs inside the poll so that each try sees a refreshed button. On failure,
        // the message prints router state, shown state, title, dialog count and style.
        w.update_table();
        return w.player->btn_play->styleSheet() == w.player->button_style_active;
    })) << "playing " << router->is_playing() << ", shown " << w.player->is_playing << ", title "
        << w.player->lbl_song_title->text().toStdString() << ", dialogs " << dialogs->shown.size() << ", style "
        << w.player->btn_play->styleSheet().toStdString();
    EXPECT_TRUE(w.player->button_style_active.contains(QStringLiteral("background-color: #2e9afe;")));

    QApplication::setPalette(DARK.palette);
    QApplication::processEvents();
    // update_table rebuilds the button sheet under the new palette. It must still pick the active
    // style because the router is still playing.
    w.update_table();
    EXPECT_EQ(w.player->btn_play->styleSheet(), w.player->button_style_active) << "still playing";
    EXPECT_TRUE(w.player->button_style_default.contains(QStringLiteral("background-color: #444444;")));
    w.player->btn_stop->click();
    w.update_table();
    EXPECT_EQ(w.player->btn_play->styleSheet(), w.player->button_style_default);
}

// Loaded, playing, paused and stopped read differently in the button's text
// and symbol, in the state word and in its colour.
TEST_F(WindowTheme, PlayPauseStopAndLoadedAreDistinctInTextSymbolAndColour) {
    QApplication::setPalette(LIGHT.palette);
    MainWindow& w = make_window();
    w.show();
    QPushButton* play = w.player->btn_play;
    QLabel* state = w.player->lbl_play_state;
    EXPECT_EQ(state->text(), QString()) << "no song, no state";
    load_with_button(write_song(steady_song(5)));
    w.update_table();

    struct Seen {
        QString button, word, colour;
    };
    // seen refreshes the window, then reads the button text, the state word and that word's
    // foreground colour name.
    auto seen = [&] {
        w.update_table();
        state->ensurePolished();
        return Seen{play->text(), state->text(), state->palette().color(state->foregroundRole()).name()};
    };
    std::vector<Seen> states;
    states.push_back(seen());
    EXPECT_EQ(states.back().button, QStringLiteral("▶ Play"));
    EXPECT_EQ(states.back().word, QStringLiteral("LOADED"));

    play->click();
    ASSERT_TRUE(wait_until([&] { return seen().word == QStringLiteral("PLAYING"); }));
    states.push_back(seen());
    EXPECT_EQ(states.back().button, QStringLiteral("❚❚ Pause"));

    // 300 ms of play comes before the pause click.
    QTest::qWait(300);
    play->click();
    states.push_back(seen());
    EXPECT_EQ(states.back().button, QStringLiteral("▶ Resume"));
    EXPECT_EQ(states.back().word, QStringLiteral("PAUSED"));
    // 150 ms is longer than the 80 ms ui_timer interval, so at least one refresh has run and kept
    // PAUSED.
    QTest::qWait(150);
    EXPECT_EQ(seen().word, QStringLiteral("PAUSED")) << "the refresh keeps it";

    w.player->btn_stop->click();
    states.push_back(seen());
    EXPECT_EQ(states.back().button, QStringLiteral("▶ Play"));
    EXPECT_EQ(states.back().word, QStringLiteral("STOPPED"));

    // With four states there are six pairs, and each pair must differ in both word and colour.
    for (std::size_t i = 0; i < states.size(); ++i)
        for (std::size_t j = i + 1; j < states.size(); ++j) {
            EXPECT_NE(states[i].word, states[j].word);
            EXPECT_NE(states[i].colour, states[j].colour) << states[i].word.toStdString() << " and "
                                                          << states[j].word.toStdString();
        }
    // The pause symbol and the play triangle are in the fonts Debian ships.
    const QFontMetrics metrics(play->font());
    // The checked symbols are U+25B6, the play triangle, and U+275A, the pause bar, looked up in
    // the button's own font.
    for (char32_t symbol : {U'\u25B6', U'\u275A'})
        EXPECT_TRUE(metrics.inFontUcs4(symbol)) << "U+" << std::hex << static_cast<unsigned>(symbol);

    // A theme change recolours the word at once.
    QApplication::setPalette(DARK.palette);
    QApplication::processEvents();
    state->ensurePolished();
    // After the switch to dark, the word is still STOPPED, and its colour is the dark column's
    // state_stopped.
    EXPECT_EQ(state->palette().color(state->foregroundRole()).name(), theme_colors(true, false).state_stopped);
}

// The share of a button icon's pixels that are drawn, and their colour.
struct IconInk {
    double coverage = 0;
    QColor colour;
};
// The icon is rendered at 32×32 and pixels with alpha above 200 are counted as drawn. The colour
// kept is the last drawn pixel in row order. Coverage is drawn divided by width×height; for
// example, 100 drawn pixels out of 1024 give about 0.098. A null image gives 0.
IconInk ink_of(const QIcon& icon) {
    const QImage image = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    IconInk ink;
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 200) {
                ++drawn;
                ink.colour = QColor::fromRgb(image.pixel(x, y));
            }
    ink.coverage = image.isNull() ? 0 : static_cast<double>(drawn) / (image.width() * image.height());
    return ink;
}

// Load, Next, Lyrics and Settings carry icons compiled into the program,
// never a symbol from a font the desktop may lack; they are drawn in the
// button text's colour of each theme.
TEST_F(WindowTheme, ButtonIconsAreBundledAndFollowTheTheme) {
    // Each mode builds its own window and then resets both window and router, so the next
    // make_window starts fresh under the new palette.
    for (const Expected* e : {&LIGHT, &DARK}) {
        SCOPED_TRACE(e->mode);
        QApplication::setPalette(e->palette);
        MainWindow& w = make_window();
        w.show();
        const std::pair<QPushButton*, const char*> buttons[] = {{w.player->btn_load, "Load MIDI"},
                                                                {w.player->btn_next, "Next"},
                                                                {w.player->btn_lyrics, "Lyrics"},
                                                                {w.btn_settings, "Settings"}};
        for (const auto& [button, text] : buttons) {
            SCOPED_TRACE(text);
            // The text must be exactly the label, so no symbol may remain in it.
            EXPECT_EQ(button->text(), QString::fromLatin1(text)) << "no symbol left in the text";
            ASSERT_FALSE(button->icon().isNull());
            const IconInk ink = ink_of(button->icon());
            EXPECT_GT(ink.coverage, 0.08) << "an icon with nothing drawn";
            // The last drawn pixel must be the theme's button_fg, so the icon must take its colour
            // from the theme.
            EXPECT_EQ(ink.colour.name(), theme_colors(e->dark, false).button_fg);
        }
        // The arrow turns down while the audio panel is open.
        const QImage closed = w.btn_settings->icon().pixmap(QSize(32, 32)).toImage();
        w.btn_settings->click();
        EXPECT_NE(w.btn_settings->icon().pixmap(QSize(32, 32)).toImage(), closed);
        w.btn_settings->click();
        EXPECT_EQ(w.btn_settings->icon().pixmap(QSize(32, 32)).toImage(), closed);
        window.reset();
        router.reset();
    }
}

// The entry `path` ("&View", "&Theme", "&Dark") of the window's menu bar.
QAction* menu_action(MainWindow& w, const QStringList& path) {
    // Each step is matched against the exact text, mnemonic ampersand included, and the last match
    // wins. The search descends into a submenu when the found action has one, and returns nullptr
    // as soon as a step is missing.
    QList<QAction*> actions = w.menu_bar->actions();
    QAction* found = nullptr;
    for (const QString& step : path) {
        found = nullptr;
        for (QAction* a : actions)
            if (a->text() == step) found = a;
        if (!found) return nullptr;
        if (found->menu()) actions = found->menu()->actions();
    }
    return found;
}

// View > Theme: Dark on a light desktop turns the window dark at once, is
// stored, and holds after a restart; System hands it back to the desktop.
TEST_F(WindowTheme, ChosenThemeIsAppliedAtOnceStoredAndKeptAfterARestart) {
    QApplication::setPalette(LIGHT.palette);
    MainWindow* w = &make_window();
    w->show();
    expect_colours(*w, LIGHT);
    QAction* dark = menu_action(*w, {QStringLiteral("&View"), QStringLiteral("&Theme"), QStringLiteral("&Dark")});
    ASSERT_NE(dark, nullptr);
    EXPECT_TRUE(menu_action(*w, {QStringLiteral("&View"), QStringLiteral("&Theme"), QStringLiteral("&System")})
                    ->isChecked())
        << "a first start follows the desktop";

    dark->trigger();
    QApplication::processEvents();
    expect_colours(*w, DARK);
    EXPECT_LT(w->palette().color(QPalette::Window).lightness(), 64) << "the background turns dark too";
    // Reading the file back with load_settings confirms that the choice was written immediately,
    // not only at close.
    EXPECT_EQ(load_settings(settings_path()).theme, ThemeChoice::dark) << "stored at once";
    save_grab(*w, "theme_chosen_dark_on_light_desktop.png");

    // A restart over the same data folder, as the program starts.
    window.reset();
    router.reset();
    // The restart repeats the program's own order: load settings from the file first, then build
    // the window.
    init_process_settings(settings_path());
    w = &make_window();
    w->show();
    QApplication::processEvents();
    expect_colours(*w, DARK);
    EXPECT_LT(w->palette().color(QPalette::Window).lightness(), 64);
    EXPECT_TRUE(menu_action(*w, {QStringLiteral("&View"), QStringLiteral("&Theme"), QStringLiteral("&Dark")})
                    ->isChecked());

    menu_action(*w, {QStringLiteral("&View"), QStringLiteral("&Theme"), QStringLiteral("&System")})->trigger();
    QApplication::processEvents();
    expect_colours(*w, LIGHT);
    // System must restore the desktop's exact Window colour, not an approximation of it.
    EXPECT_EQ(w->palette().color(QPalette::Window), LIGHT.palette.color(QPalette::Window));
    EXPECT_EQ(load_settings(settings_path()).theme, ThemeChoice::system);
    // And it follows the desktop again.
    QApplication::setPalette(DARK.palette);
    QApplication::processEvents();
    expect_colours(*w, DARK);

    // Light on a dark desktop.
    menu_action(*w, {QStringLiteral("&View"), QStringLiteral("&Theme"), QStringLiteral("&Light")})->trigger();
    QApplication::processEvents();
    expect_colours(*w, LIGHT);
    // A lightness above 200 confirms that Light overrides the dark desktop.
    EXPECT_GT(w->palette().color(QPalette::Window).lightness(), 200);
    // Back to System: the desktop's palette returns for the tests after this.
    menu_action(*w, {QStringLiteral("&View"), QStringLiteral("&Theme"), QStringLiteral("&System")})->trigger();
    QApplication::processEvents();
    expect_colours(*w, DARK);
}

// Message boxes take the window as parent; their text must stand out from
// their background whatever the desktop's mode.
TEST_F(WindowTheme, MessageBoxesOverTheWindowAreReadableInBothModes) {
    for (const Expected* e : {&LIGHT, &DARK}) {
        SCOPED_TRACE(e->mode);
        QApplication::setPalette(e->palette);
        MainWindow& w = make_window();
        w.show();
        // Owned by the window, as the program's boxes are while they show.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("File not found"),
                                    QStringLiteral("The file could not be found."), QMessageBox::Ok, &w);
        box->show();
        QApplication::processEvents();
        QLabel* text = nullptr;
        // The label holding the message text is found among the box's children by its exact text.
        for (QLabel* l : box->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("The file could not be found.")) text = l;
        ASSERT_NE(text, nullptr);
        const QColor fg = text->palette().color(text->foregroundRole());
        const QColor bg = box->palette().color(box->backgroundRole());
        EXPECT_GT(std::abs(fg.lightness() - bg.lightness()), 120)
            << "text " << fg.name().toStdString() << " on " << bg.name().toStdString();
        window.reset();
        router.reset();
    }
}

// Each combination of the two flags gives its own column of colours. device_combo_style,
// table_style and button_styles build their style text from a chosen column.
TEST(WindowThemeColours, EveryModeHasItsColumn) {
    const ThemeColors win_dark = theme_colors(true, true);
    EXPECT_EQ(win_dark.table_bg, QStringLiteral("#1c1c1c"));
    EXPECT_EQ(win_dark.button_bg, QStringLiteral("#333333"));
    EXPECT_TRUE(device_combo_style(win_dark).contains(QStringLiteral("border: 1px solid #555555")));
    const ThemeColors dark = theme_colors(true, false);
    EXPECT_EQ(dark.header_bg, QStringLiteral("#303030"));
    EXPECT_EQ(device_combo_style(dark), QStringLiteral("QComboBox { color: #ffffff; }"));
    const ThemeColors light = theme_colors(false, false);
    EXPECT_EQ(light.selected_bg, QStringLiteral("#cde5ff"));
    EXPECT_TRUE(table_style(light).contains(QStringLiteral("padding-top: 1px")));
    EXPECT_TRUE(button_styles(light).active.contains(QStringLiteral("#3eaeff")));
}

}  // namespace
}  // namespace tolvo::test

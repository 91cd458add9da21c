// The stage keys pressed on the real window with the focus where a
// performer leaves it: in the song list, on a slider, in a device combo.
// Each key must act on the set, whatever the focused widget does with it
// otherwise.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>

#include "core/setlists.h"
#include "gui/devices/device_selection.h"
#include "gui/player/family_sliders.h"
#include "gui/player/pickup_slider.h"
#include "gui/player/tempo_control.h"
#include "gui/player/transpose_control.h"
#include "gui/setlists/setlist_flow.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/widgets/device_combo.h"
#include "qt_printers.h"
#include "window_test_support.h"

namespace tolvo::test {
namespace {

// One focus placement for the parameterized stage-key test: a name that becomes the instance's
// suffix, and a function that picks the widget to focus from a built window.
struct FocusCase {
    const char* name;
    std::function<QWidget*(MainWindow&)> target;
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

// Serves both the parameterized focus test and the plain TEST_F cases below; only the TEST_P reads
// GetParam.
class StageKeys : public WindowTest, public ::testing::WithParamInterface<FocusCase> {
protected:
    // Three songs of twenty seconds, the second one loaded and waiting.
    MainWindow& window_on_second_song() {
        // The songs are written as 1.mid to 3.mid in the data folder, twenty seconds each, so
        // at_song can rebuild a song's path from its number alone.
        Setlist gig("Gig");
        for (int i = 1; i <= 3; ++i)
            gig.songs.emplace_back(write_song(steady_song(20), QStringLiteral("%1.mid").arg(i)).toStdString(), 20.0);
        // The setlists are saved before make_window so that the window reads them when it starts;
        // this gig is setlist 0.
        EXPECT_TRUE(save_setlists({gig}, data_file(QStringLiteral("setlists.xml"))));
        MainWindow& w = make_window();
        // The window is shown and made active because the key clicks go to
        // QApplication::focusWidget, which only points into an active window.
        w.show();
        QApplication::setActiveWindow(&w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        w.setlist_flow->_select_setlist_and_song(0, 1);
        // Here the song is left loaded but not playing, so the first Space in the focus test is
        // what starts it.
        w.setlist_flow->_on_setlist_song_activated(w.setlists[0].songs[1].path, 0, 1, false);
        EXPECT_TRUE(loads_settled());
        return w;
    }
    // Compares the router's current path with the path the fixture gave song n; for example,
    // at_song(3) matches data_file("3.mid").
    bool at_song(int n) const {
        return router->current_song_path() == data_file(QStringLiteral("%1.mid").arg(n)).toStdString();
    }
    // A key as the keyboard (or a pedal) sends it: to the focused widget.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The key is sent to the focused widget, not to the window, so that widget sees it first;
        // the tests then check that the set still acted on it.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
};

TEST_P(StageKeys, ActWhereverTheFocusIs) {
    MainWindow& w = window_on_second_song();
    // The wait confirms that the focus really moved before any key is sent, so a failure here
    // points at the focus and not at a key.
    QWidget* target = GetParam().target(w);
    target->setFocus();
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == target; }, 1000));

    // Space on a loaded song that is stopped starts it and stays on the same song.
    press(Qt::Key_Space);
    EXPECT_TRUE(router->is_playing()) << "Space";
    EXPECT_TRUE(at_song(2));

    // Page Down goes to song 3 and keeps playing. loads_settled waits for the load to finish
    // before the 3/3 label is checked.
    press(Qt::Key_PageDown);
    EXPECT_TRUE(loads_settled());
    EXPECT_TRUE(at_song(3)) << "Page Down";
    EXPECT_TRUE(router->is_playing());
    EXPECT_EQ(w.player->lbl_setlist_index->text(), QStringLiteral("3/3"));

    press(Qt::Key_PageUp);
    EXPECT_TRUE(loads_settled());
    EXPECT_TRUE(at_song(2)) << "Page Up";
    EXPECT_TRUE(router->is_playing());
    EXPECT_EQ(w.player->lbl_setlist_index->text(), QStringLiteral("2/3"));

    // Ctrl+Right must move about ten seconds forward, allowing for play time while the key is
    // handled: from 1.0 s it must land between 10.5 and 13.0. Ctrl+Left must then bring the
    // position back below before_seek + 2.
    const double before_seek = router->song_position();
    press(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_GE(router->song_position(), before_seek + 9.5) << "Ctrl+Right";
    EXPECT_LT(router->song_position(), before_seek + 12.0);
    EXPECT_TRUE(router->is_playing());
    EXPECT_TRUE(at_song(2));
    press(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_LT(router->song_position(), before_seek + 2.0) << "Ctrl+Left";
    EXPECT_TRUE(router->is_playing());

    // Two presses of + and one of - leave the transpose at +1. It is checked in both the router
    // and the window's control, so the display follows the keys.
    press(Qt::Key_Plus);
    press(Qt::Key_Plus);
    EXPECT_EQ(router->transpose_value(), 2) << "+";
    press(Qt::Key_Minus);
    EXPECT_EQ(router->transpose_value(), 1) << "-";
    EXPECT_EQ(w.player->transpose_control->value(), 1);

    // Tempo steps 100 → 101 → 102 → 101; the backslash then resets it to 100.
    press(Qt::Key_BracketRight);
    press(Qt::Key_BracketRight);
    press(Qt::Key_BracketLeft);
    EXPECT_EQ(router->tempo_percent(), 101) << "] ] [";
    EXPECT_EQ(w.player->tempo_control->value(), 101);
    press(Qt::Key_Backslash);
    EXPECT_EQ(router->tempo_percent(), 100) << "\\";

    // Counts the matching sent messages before F12, so the check still holds if earlier keys
    // already sent some; F12 must add at least one.
    const std::size_t all_off_before = filter_status(sent->bytes(), 0xB0, false).size();
    press(Qt::Key_F12);
    EXPECT_GT(filter_status(sent->bytes(), 0xB0, false).size(), all_off_before) << "F12 sent no panic";

    // Once paused, the clock stands still, so a paused seek can be checked to within 0.01 of
    // exactly ten seconds on.
    press(Qt::Key_Space);
    EXPECT_FALSE(router->is_playing()) << "Space pauses";
    const double paused_at = router->paused_elapsed();
    EXPECT_GT(paused_at, 0.0);
    press(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_NEAR(router->paused_elapsed(), paused_at + 10.0, 0.01) << "a seek while paused stays paused";
    EXPECT_FALSE(router->is_playing());
    press(Qt::Key_Space);
    EXPECT_TRUE(router->is_playing());
    // Escape stops playback rather than pausing it: the paused position goes back to exactly 0.
    press(Qt::Key_Escape);
    EXPECT_FALSE(router->is_playing()) << "Escape";
    EXPECT_EQ(router->paused_elapsed(), 0.0);

    // The keys were the set's alone: the focused widget kept the focus.
    EXPECT_EQ(QApplication::focusWidget(), target);
    // For the combo case, a key such as Space could have opened its popup; its list view must
    // still be hidden.
    if (auto* combo = qobject_cast<QComboBox*>(target)) {
        EXPECT_FALSE(combo->view()->isVisible()) << "the combo opened its list";
    }
}

// Five focus placements. The name generator turns each case into a suffix, for example
// ActWhereverTheFocusIs/SongList.
INSTANTIATE_TEST_SUITE_P(
    Focus, StageKeys,
    ::testing::Values(FocusCase{"SongList", [](MainWindow& w) -> QWidget* { return w.setlist_group->lst_songs; }},
                      FocusCase{"SetlistList", [](MainWindow& w) -> QWidget* { return w.setlist_group->lst_setlists; }},
                      FocusCase{"PositionSlider", [](MainWindow& w) -> QWidget* { return w.player->slider_position; }},
                      FocusCase{"FamilySlider",
                                [](MainWindow& w) -> QWidget* { return w.familyTable->family_sliders[1]; }},
                      FocusCase{"OutputCombo", [](MainWindow& w) -> QWidget* { return w.devices->combo_output; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Looks through every top-level menu for the entry with this exact text, triggers it, and reads
// what the dialogs recorder captured.
TEST_F(StageKeys, HelpListsEveryStageKey) {
    MainWindow& w = make_window();
    QAction* entry = nullptr;
    for (QAction* menu : w.menu_bar->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->text() == QStringLiteral("Keyboard shortcuts…")) entry = a;
    ASSERT_NE(entry, nullptr) << "no shortcut list in the Help";
    entry->trigger();
    // Exactly one dialog is shown: the whole key list is a single message.
    ASSERT_EQ(dialogs->shown.size(), 1u);
    const QString text = dialogs->shown[0].text;
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Keyboard shortcuts"));
    for (const char* action : {"Play / Pause", "Stop", "Next song", "Previous song", "Transpose up",
                               "Transpose down", "Tempo +1 %", "Tempo back to 100 %", "Panic", "Seek back",
                               "Seek forward"})
        EXPECT_TRUE(text.contains(QLatin1String(action))) << action;
    // Each key is rendered as the platform shows it and HTML-escaped, since the dialog text is
    // HTML. Each must appear directly after a <b> tag.
    for (QKeyCombination key : {QKeyCombination(Qt::Key_Space), QKeyCombination(Qt::Key_Escape),
                                QKeyCombination(Qt::Key_PageDown), QKeyCombination(Qt::Key_PageUp),
                                QKeyCombination(Qt::Key_Plus), QKeyCombination(Qt::Key_Minus),
                                QKeyCombination(Qt::Key_BracketLeft), QKeyCombination(Qt::Key_BracketRight),
                                QKeyCombination(Qt::Key_Backslash), QKeyCombination(Qt::Key_F12),
                                Qt::CTRL | Qt::Key_Left, Qt::CTRL | Qt::Key_Right}) {
        const QString shown = QKeySequence(key).toString(QKeySequence::NativeText).toHtmlEscaped();
        EXPECT_TRUE(text.contains(QStringLiteral("<b>") + shown)) << shown.toStdString();
    }
}

// The tempo scale in the window: the control shows the percentage and the
// song's bpm at it, the times are real seconds at it, a double click goes
// back to 100 %, the control surface's marker buttons step and reset it,
// and a setlist entry's fixed tempo applies when the entry starts.
TEST_F(StageKeys, TempoFromControlSurfaceAndSetlistShowsInTheWindow) {
    MainWindow& w = window_on_second_song();
    TempoControl* tempo = w.player->tempo_control;
    EXPECT_EQ(tempo->value(), 100);
    w.update_table();
    // At 100 % the 20-second song shows 00:20. At 50 % it lasts 00:40, and the bpm on the label
    // halves from 120 to 60.
    EXPECT_EQ(w.player->lbl_time_total->text(), QStringLiteral("00:20"));
    EXPECT_TRUE(tempo->lbl_value->text().startsWith(QStringLiteral("100 %\n120 bpm")))
        << tempo->lbl_value->text().toStdString();

    tempo->set_value(50);
    EXPECT_EQ(router->tempo_percent(), 50);
    w.update_table();
    EXPECT_EQ(w.player->lbl_time_total->text(), QStringLiteral("00:40")) << "the length at 50 %";
    EXPECT_TRUE(tempo->lbl_value->text().contains(QStringLiteral("60 bpm"))) << tempo->lbl_value->text().toStdString();
    QTest::mouseDClick(tempo->lbl_value, Qt::LeftButton);
    EXPECT_EQ(router->tempo_percent(), 100) << "double click";

    // A surface press is sent as value 127 and then value 0 on the same control, fed into the
    // router's handler as if it came from the device.
    const auto surface = [&](int control) {
        router->_handle_nano_message(MidiMessage::control_change(0, control, 127));
        router->_handle_nano_message(MidiMessage::control_change(0, control, 0));
    };
    // By the assertions that follow, 62 steps up, 61 steps down and 60 resets: 100 → 101 → 102 →
    // 101, then back to 100.
    surface(62);
    surface(62);
    surface(61);
    EXPECT_EQ(router->tempo_percent(), 101) << "marker > > <";
    EXPECT_EQ(tempo->value(), 101);
    surface(60);
    EXPECT_EQ(router->tempo_percent(), 100) << "marker set";

    // A fixed 80 % on the third entry, none on the first.
    w.setlists[0].songs[2].tempo = 80;
    w.setlist_flow->_select_setlist_and_song(0, 2);
    // The fixed tempo is stored on the in-memory entry and applies when the entry is activated. At
    // 80 % the 20-second song lasts 20 / 0.8 = 25 s, hence 00:25.
    w.setlist_flow->_on_setlist_song_activated(w.setlists[0].songs[2].path, 0, 2, false);
    EXPECT_TRUE(loads_settled());
    EXPECT_EQ(router->tempo_percent(), 80);
    w.update_table();
    EXPECT_EQ(tempo->value(), 80);
    EXPECT_EQ(w.player->lbl_time_total->text(), QStringLiteral("00:25"));
    tempo->set_value(90);  // a change by hand lasts until the next song
    // The first entry has no fixed tempo of its own, so activating it brings back 100 % and drops
    // the 90 % set by hand.
    w.setlist_flow->_select_setlist_and_song(0, 0);
    w.setlist_flow->_on_setlist_song_activated(w.setlists[0].songs[0].path, 0, 0, false);
    EXPECT_TRUE(loads_settled());
    EXPECT_EQ(router->tempo_percent(), 100);
    EXPECT_EQ(tempo->value(), 100);
}

}  // namespace
}  // namespace tolvo::test

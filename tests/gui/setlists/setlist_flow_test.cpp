// Playing setlists on the real window and router: starting from the list,
// moving on at a song's end with and without continuous play, Next, fixed
// transposes, the stored-length rule, and the length worker with unreadable,
// vanishing and edited-away songs.
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <future>

#include "engine/playback_clock.h"
#include "gui/widgets/toggle_switch.h"
#include "gui/player/song_loader.h"
#include "gui/player/transpose_control.h"
#include "midi/song_length.h"
#include "qt_printers.h"
#include "setlist_test_support.h"

namespace tolvo::test {
namespace {

using SetlistFlowTest = SetlistWindowTest;

// A song `ticks` long at 960 ticks a second: one note from start to end.
Bytes song_of_ticks(std::uint32_t ticks, std::uint8_t note = 60) {
    return SmfBuilder(0, 480)
        .track(track_of({ev(0, {0x90, note, 100}), ev(ticks, {0x80, note, 0})}))
        .bytes();
}

class FiveSongs : public SetlistFlowTest {
protected:
    // Five songs of half a second each, named 1.mid … 5.mid, each with its
    // own note so the recording tells them apart. Their lengths are stored,
    // so nothing but playback runs.
    void make(bool continuous) {
        settings().continuous_play = continuous;
        Setlist gig("Gig");
        for (int i = 1; i <= 5; ++i)
            gig.songs.emplace_back(
                write_song(song_of_ticks(SECOND / 2, static_cast<std::uint8_t>(60 + i)), QStringLiteral("%1.mid").arg(i))
                    .toStdString(),
                0.5);
        store({gig});
        make_window();
    }
    SetlistFlow& flow() { return *window->setlist_flow; }
    bool at_song(int n) { return router->current_song_path() == data_file(QStringLiteral("%1.mid").arg(n)).toStdString(); }
};

TEST_F(FiveSongs, WithoutContinuousPlayTheNextSongWaits) {
    make(false);
    flow()._on_setlist_song_activated(window->setlists[0].songs[2].path, 0, 2, true);
    EXPECT_TRUE(loads_settled());
    EXPECT_EQ(window->player->lbl_setlist_index->text(), QStringLiteral("3/5"));
    EXPECT_EQ(window->player->lbl_next_track->text(), QStringLiteral("Next: 4.mid"));
    ASSERT_TRUE(wait_until([&] { return at_song(4); }, 10000)) << "song 3 did not end into song 4";
    QTest::qWait(100);
    EXPECT_FALSE(router->is_playing());
    EXPECT_FALSE(router->current_song_start_time());
    EXPECT_EQ(window->player->lbl_setlist_index->text(), QStringLiteral("4/5"));
    EXPECT_EQ(window->player->lbl_next_track->text(), QStringLiteral("Next: 5.mid"));
    EXPECT_EQ(window->label_texts().next_track, "Next: 5.mid") << "what the tablets are sent";
    EXPECT_EQ(window->player->lbl_song_title->text(), QStringLiteral("4.mid"));
    EXPECT_EQ(panel().lst_songs->currentRow(), 3);
    EXPECT_TRUE(window->player->btn_next->isEnabled());
}

TEST_F(FiveSongs, WithContinuousPlayTheNextSongStartsAtZero) {
    make(true);
    flow()._on_setlist_song_activated(window->setlists[0].songs[2].path, 0, 2, true);
    EXPECT_TRUE(loads_settled());
    ASSERT_TRUE(wait_until([&] { return at_song(4) && was_sent({0x90, 64, 100}); }, 10000));
    EXPECT_TRUE(was_sent({0x90, 63, 100}));
    EXPECT_EQ(window->player->lbl_setlist_index->text(), QStringLiteral("4/5"));
    // Song 4 runs into song 5, which is the last: nothing after it.
    ASSERT_TRUE(wait_until([&] { return at_song(5) && was_sent({0x80, 65, 0}); }, 10000));
    ASSERT_TRUE(wait_until([&] { return !router->current_song_start_time(); }, 10000));
    QTest::qWait(300);
    EXPECT_TRUE(at_song(5));
    EXPECT_EQ(window->player->lbl_setlist_index->text(), QStringLiteral("5/5"));
    EXPECT_EQ(window->player->lbl_next_track->text(), QString());
    EXPECT_FALSE(window->player->btn_next->isEnabled());
    EXPECT_FALSE(was_sent({0x90, 61, 100})) << "no wrap-around to the first song";
}

// The worker's end of a song wakes the set itself: with the window's
// periodic pump stopped, song 3 still runs into song 4.
TEST_F(FiveSongs, TheEndOfASongStartsTheNextWithoutWaitingForThePump) {
    make(true);
    window->timer->stop();
    flow()._on_setlist_song_activated(window->setlists[0].songs[2].path, 0, 2, true);
    EXPECT_TRUE(loads_settled());
    ASSERT_TRUE(wait_until([&] { return at_song(4) && was_sent({0x90, 64, 100}); }, 10000))
        << "the end of song 3 went unnoticed";
}

TEST_F(FiveSongs, EnterStartsTheSongAndNextStepsThroughTheList) {
    make(false);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    panel().lst_songs->setFocus();
    panel().lst_songs->setCurrentRow(0);
    QTest::keyClick(panel().lst_songs, Qt::Key_Return);
    EXPECT_TRUE(loads_settled());
    EXPECT_TRUE(at_song(1));
    EXPECT_TRUE(router->current_song_start_time()) << "Dbl Click Plays is on by default";
    EXPECT_TRUE(window->position._loaded_from_setlist);
    window->player->btn_next->click();
    EXPECT_TRUE(loads_settled());
    EXPECT_TRUE(at_song(2));
    EXPECT_TRUE(router->current_song_start_time()) << "Next during a song keeps playing";
    EXPECT_EQ(panel().lst_songs->currentRow(), 1);

    // With the switch off, a double click only loads.
    panel().toggle_auto_play->setChecked(false);
    router->stop_playback();
    emit panel().lst_songs->itemActivated(panel().lst_songs->item(3));
    EXPECT_TRUE(loads_settled());
    EXPECT_TRUE(at_song(4));
    EXPECT_FALSE(router->current_song_start_time());
    EXPECT_FALSE(settings().double_click_plays);
}

// A song that ends by itself rings out: its notes end with note-offs and
// All Notes Off, never All Sound Off, and continuous play keeps the
// setlist's gap before the next song. The gap is stored with the setlist and
// set from its context menu.
TEST_F(FiveSongs, ASongEndRingsOutAndTheGapIsKept) {
    make(true);
    QMenu* gaps = nullptr;
    std::unique_ptr<QMenu> menu = panel().setlist_menu_for(0);
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == QStringLiteral("Gap between songs: 0 s")) gaps = a->menu();
    ASSERT_NE(gaps, nullptr);
    gaps->actions().at(1)->trigger();  // 1 s
    EXPECT_EQ(window->setlists[0].gap_seconds, 1.0);
    EXPECT_TRUE(file_bytes().contains("gap=\"1.0\"")) << file_bytes().toStdString();
    EXPECT_EQ(stored()[0].gap_seconds, 1.0);

    // Song 1 leaves its note hanging: the ring-out ends it.
    write_song(SmfBuilder(0, 480).track(track_of({ev(0, {0x90, 61, 100}), ev(SECOND / 2, {0xB0, 70, 5})})).bytes(),
               QStringLiteral("1.mid"));
    flow()._on_setlist_song_activated(window->setlists[0].songs[0].path, 0, 0, true);
    EXPECT_TRUE(loads_settled());
    ASSERT_TRUE(wait_until([&] { return at_song(2) && was_sent({0x90, 62, 100}); }, 10000));

    const std::vector<SentMessage> all = sent->all();
    std::int64_t last_of_first = 0, first_of_second = 0;
    bool notes_off = false, hung_note_ended = false, sound_off = false;
    for (const SentMessage& m : all) {
        if (m.bytes == std::vector<std::uint8_t>{0xB0, 70, 5}) last_of_first = m.t_ns;
        if (last_of_first && !first_of_second) {
            if (m.bytes == std::vector<std::uint8_t>{0x80, 61, 0}) hung_note_ended = true;
            if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 123) notes_off = true;
            if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 120) sound_off = true;
        }
        if (m.bytes == std::vector<std::uint8_t>{0x90, 62, 100}) first_of_second = m.t_ns;
    }
    ASSERT_NE(last_of_first, 0);
    EXPECT_TRUE(hung_note_ended) << "a note-off for the note the song left on";
    EXPECT_TRUE(notes_off) << "All Notes Off";
    EXPECT_FALSE(sound_off) << "no All Sound Off at a song's end";
    const double gap_s = static_cast<double>(first_of_second - last_of_first) * 1e-9;
    EXPECT_GE(gap_s, 1.0);
    EXPECT_LT(gap_s, 1.5);

    // Stop during the gap: the set waits for the performer.
    ASSERT_TRUE(wait_until([&] { return flow().waiting_gap(); }, 10000));
    window->player->btn_stop->click();
    QTest::qWait(1300);
    EXPECT_TRUE(at_song(2));
    EXPECT_FALSE(router->is_playing());
}

TEST_F(SetlistFlowTest, AnEchoOfTheSameEndIsIgnored) {
    // The same file twice in a row: an echo of the first end must not skip
    // the second entry.
    const QString a = write_song(steady_song(1), QStringLiteral("A.mid"));
    const QString b = write_song(steady_song(1), QStringLiteral("B.mid"));
    Setlist gig("Gig");
    for (const QString& p : {a, a, b}) gig.songs.emplace_back(p.toStdString(), 1.25);
    store({gig});
    MainWindow& w = make_window();
    SetlistFlow& flow = *w.setlist_flow;
    flow._on_setlist_song_activated(a.toStdString(), 0, 0, false);
    EXPECT_TRUE(loads_settled());

    flow._on_song_finished();
    EXPECT_TRUE(loads_settled());
    EXPECT_EQ(w.position._current_song_index, 1);
    flow._on_song_finished();
    EXPECT_TRUE(loads_settled());
    EXPECT_EQ(w.position._current_song_index, 1) << "echo within 0.75 s";
    QTest::qWait(800);
    flow._on_song_finished();
    EXPECT_TRUE(loads_settled());
    EXPECT_EQ(w.position._current_song_index, 2);
    EXPECT_EQ(router->current_song_path(), b.toStdString());
}

TEST_F(SetlistFlowTest, FixedTransposeAppliesOnlyToItsSong) {
    const QString a = write_song(steady_song(1), QStringLiteral("A.mid"));
    const QString b = write_song(steady_song(1), QStringLiteral("B.mid"));
    Setlist gig("Gig");
    gig.songs.emplace_back(a.toStdString(), 1.25, -2);
    gig.songs.emplace_back(b.toStdString(), 1.25);
    store({gig});
    MainWindow& w = make_window();
    w.player->transpose_control->set_value(5);

    w.setlist_flow->_on_setlist_song_activated(a.toStdString(), 0, 0, true);
    EXPECT_TRUE(loads_settled());
    EXPECT_EQ(router->transpose_value(), -2);
    EXPECT_EQ(w.player->transpose_control->value(), -2);
    ASSERT_TRUE(wait_until([&] { return was_sent({0x90, 58, 100}); })) << "note 60 two down";

    w.player->btn_next->click();
    EXPECT_TRUE(loads_settled());
    EXPECT_EQ(router->transpose_value(), 0);
    EXPECT_EQ(w.player->transpose_control->value(), 0);

    // A song loaded outside the setlist does not move on at its end.
    load_with_button(b);
    w.setlist_flow->_on_song_finished();
    EXPECT_TRUE(loads_settled());
    EXPECT_EQ(router->current_song_path(), b.toStdString());
    EXPECT_FALSE(w.position._loaded_from_setlist);
}

TEST_F(SetlistFlowTest, LoadingStoresALengthOnlyWhenItDiffersByMoreThanASecond) {
    const QString near = write_song(song_of_ticks(173568), QStringLiteral("near.mid"));  // 180.8 s
    const QString far = write_song(song_of_ticks(174240), QStringLiteral("far.mid"));    // 181.5 s
    Setlist gig("Gig");
    gig.songs.emplace_back(near.toStdString(), 180.0);
    gig.songs.emplace_back(far.toStdString(), 180.0);
    store({gig});
    MainWindow& w = make_window();
    const QByteArray before = file_bytes();

    w.setlist_flow->_on_setlist_song_activated(near.toStdString(), 0, 0, false);
    EXPECT_TRUE(loads_settled());
    EXPECT_EQ(w.setlists[0].songs[0].length, 180.0);
    EXPECT_EQ(file_bytes(), before);

    w.setlist_flow->_on_setlist_song_activated(far.toStdString(), 0, 1, false);
    EXPECT_TRUE(loads_settled());
    EXPECT_DOUBLE_EQ(*w.setlists[0].songs[1].length, 181.5);
    EXPECT_DOUBLE_EQ(*stored()[0].songs[1].length, 181.5);
    EXPECT_EQ(panel().lst_songs->item(1)->text(), QStringLiteral("  2  03:02  far.mid"));
}

// A set of A, B (damaged), C, D (missing) and E. However the set reaches a
// song that will not load, the song is marked in the list, a line in the
// player row says why, no box waits for OK, and the set goes on with the
// next song that loads, playing when the set was playing.
TEST_F(SetlistFlowTest, ASongThatFailsToLoadIsMarkedAndTheSetGoesOn) {
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> act;
        int failed;             // the row marked
        const char* plays;      // the song loaded afterwards
        bool playing;
        const char* index;
        const char* next;
    };
    const auto start_a = [this](MainWindow& w, bool play) {
        w.setlist_flow->_on_setlist_song_activated(data_file(QStringLiteral("A.mid")).toStdString(), 0, 0, play);
        EXPECT_TRUE(loads_settled());
    };
    const std::vector<Case> cases{
        {"ContinuousPlayAtASongsEnd",
         [&](MainWindow& w) {
             start_a(w, true);
             ASSERT_TRUE(wait_until([&] { return router->current_song_path().find("C.mid") != std::string::npos; },
                                    10000));
         },
         1, "C.mid", true, "3/5", "Next: D.mid"},
        {"NextWhilePlaying", [&](MainWindow& w) { start_a(w, true); w.player->btn_next->click(); }, 1, "C.mid", true,
         "3/5", "Next: D.mid"},
        {"NextWhileStopped", [&](MainWindow& w) { start_a(w, false); w.player->btn_next->click(); }, 1, "C.mid",
         false, "3/5", "Next: D.mid"},
        {"DoubleClickOnTheDamagedSong",
         [&](MainWindow&) { emit panel().lst_songs->itemActivated(panel().lst_songs->item(1)); }, 1, "C.mid", true,
         "3/5", "Next: D.mid"},
        {"DoubleClickOnTheMissingSong",
         [&](MainWindow&) { emit panel().lst_songs->itemActivated(panel().lst_songs->item(3)); }, 3, "E.mid", true,
         "5/5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        settings().continuous_play = true;
        Setlist gig("Gig");
        gig.songs.emplace_back(write_song(song_of_ticks(SECOND / 2), QStringLiteral("A.mid")).toStdString(), 0.5);
        gig.songs.emplace_back(write_song({'n', 'o', 'p', 'e'}, QStringLiteral("B.mid")).toStdString(), 1.0);
        gig.songs.emplace_back(write_song(steady_song(10), QStringLiteral("C.mid")).toStdString(), 10.25);
        gig.songs.emplace_back(data_file(QStringLiteral("D.mid")).toStdString(), 1.0);
        gig.songs.emplace_back(write_song(steady_song(10), QStringLiteral("E.mid")).toStdString(), 10.25);
        store({gig});
        MainWindow& w = make_window();
        dialogs->shown.clear();

        c.act(w);
        EXPECT_TRUE(loads_settled());
        EXPECT_TRUE(dialogs->shown.empty()) << "no box waits for OK mid-set";
        EXPECT_EQ(router->current_song_path(), data_file(QString::fromLatin1(c.plays)).toStdString());
        EXPECT_EQ(router->is_playing(), c.playing);
        EXPECT_EQ(w.player->lbl_song_title->text(), QString::fromLatin1(c.plays));
        EXPECT_EQ(w.player->lbl_setlist_index->text(), QString::fromLatin1(c.index));
        EXPECT_EQ(w.player->lbl_next_track->text(), QString::fromLatin1(c.next));
        EXPECT_EQ(w.player->btn_next->isEnabled(), *c.next != '\0');
        EXPECT_EQ(panel().lst_songs->currentRow(), panel().lst_songs->count() > 0 ? int(c.plays[0] - 'A') : -1)
            << "the song that plays is the one selected";

        const SetlistSong& failed = w.setlists[0].songs[static_cast<std::size_t>(c.failed)];
        EXPECT_FALSE(failed.load_error.empty());
        QListWidgetItem* row = panel().lst_songs->item(c.failed);
        EXPECT_EQ(row->foreground().color(), QColor(QStringLiteral("#ff5555")));
        EXPECT_TRUE(row->toolTip().contains(QString::fromStdString(failed.load_error))) << row->toolTip().toStdString();
        const QString notice = w.player->lbl_notice->text();
        EXPECT_TRUE(notice.contains(QString::fromStdString(failed.title))) << notice.toStdString();
        EXPECT_TRUE(w.player->lbl_notice->isVisibleTo(w.player)) << "a line in the player row";
        if (c.failed == 3) {
            EXPECT_TRUE(notice.contains(QStringLiteral("not found"))) << notice.toStdString();
        }
        EXPECT_EQ(w.setlists[0].songs.size(), 5u) << "the song stays in its setlist";
    }
}

// The last playable song ends, and what would follow it has vanished during
// the set: nothing is loaded afterwards, so Play cannot bring back the song
// before in place of the one that failed.
TEST_F(SetlistFlowTest, PlayNeverReplaysThePreviousSongInPlaceOfAFailedOne) {
    settings().continuous_play = false;
    const QString a = write_song(steady_song(1), QStringLiteral("A.mid"));
    const QString b = write_song(steady_song(1), QStringLiteral("B.mid"));
    Setlist gig("Gig");
    gig.songs.emplace_back(a.toStdString(), 1.25);
    gig.songs.emplace_back(b.toStdString(), 1.25);
    store({gig});
    MainWindow& w = make_window();
    w.setlist_flow->_on_setlist_song_activated(a.toStdString(), 0, 0, true);
    EXPECT_TRUE(loads_settled());
    ASSERT_TRUE(QFile::remove(b));
    ASSERT_TRUE(wait_until([&] { return !router->current_song_start_time() && !router->is_playing(); }, 10000));
    QTest::qWait(100);

    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_TRUE(router->current_song_path().empty()) << "A is no longer loaded";
    EXPECT_EQ(w.player->lbl_song_title->text(), QStringLiteral("No song loaded"));
    EXPECT_EQ(w.player->lbl_setlist_index->text(), QStringLiteral("2/2"));
    EXPECT_EQ(w.player->lbl_next_track->text(), QString());
    EXPECT_FALSE(w.player->btn_next->isEnabled());
    EXPECT_TRUE(w.player->lbl_notice->text().contains(QStringLiteral("B.mid")));
    const std::size_t before = count_status(0x90);
    w.player->btn_play->click();
    QTest::qWait(300);
    EXPECT_FALSE(router->is_playing());
    EXPECT_EQ(count_status(0x90), before) << "no note of A again";
}

// Edits made while song 3 of a five-song setlist plays. The song plays on
// untouched, the player line is right straight after the edit, and the
// song that follows (at the end, or with Next) is the true successor.
TEST_F(SetlistFlowTest, ThePositionFollowsTheSongThroughEdits) {
    struct Case {
        const char* name;
        std::function<void()> edit;
        QString index;  // the player line straight after the edit
        QString next;
        QString then;   // the song loaded when song 3 ends; empty: none
    };
    const auto select_rows = [this](std::initializer_list<int> rows) {
        panel().lst_songs->clearSelection();
        for (int r : rows) panel().lst_songs->item(r)->setSelected(true);
    };
    const auto drag_rows = [this](std::vector<int> rows, int before) {
        panel().drag_source_of = [this](const QDropEvent*) -> QObject* { return panel().lst_songs; };
        const std::unique_ptr<QMimeData> data = rows_of(panel().lst_songs, rows);
        drag_onto(panel().lst_songs, data.get(), before);
    };
    // The keys as a performer presses them: to the focused list of a shown,
    // active window.
    const auto key_on_list = [this, select_rows](std::initializer_list<int> rows, Qt::Key key,
                                                 Qt::KeyboardModifiers modifiers) {
        select_rows(rows);
        QWidget* top = panel().window();
        top->show();
        QApplication::setActiveWindow(top);
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
        panel().lst_songs->setFocus();
        ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == panel().lst_songs; }, 1000));
        QTest::keyClick(panel().lst_songs, key, modifiers);
    };
    const std::vector<Case> cases{
        {"RemoveThePlayingRow", [&] { select_rows({2}); panel()._remove_song(); }, "-/4", "Next: 4.mid", "4.mid"},
        {"RemoveTheRowAfterIt", [&] { select_rows({3}); panel()._remove_song(); }, "3/4", "Next: 5.mid", "5.mid"},
        {"RemoveItAndTheRowAfter", [&] { select_rows({2, 3}); panel()._remove_song(); }, "-/3", "Next: 5.mid",
         "5.mid"},
        {"RemoveTheLastRowsWithIt", [&] { select_rows({2, 3, 4}); panel()._remove_song(); }, "-/2", "", ""},
        {"DragTheLastRowToTheTop", [&] { drag_rows({4}, 0); }, "4/5", "Next: 4.mid", "4.mid"},
        {"DragTheNextRowToTheTop", [&] { drag_rows({3}, 0); }, "4/5", "Next: 5.mid", "5.mid"},
        {"DragThePlayingRowToTheEnd", [&] { drag_rows({2}, -1); }, "5/5", "", ""},
        {"AddAFile",
         [&] { panel().add_song_files({write_song(steady_song(1), QStringLiteral("6.mid"))}); }, "3/6",
         "Next: 4.mid", "4.mid"},
        {"AltDownMovesThePlayingRowDown", [&] { key_on_list({2}, Qt::Key_Down, Qt::AltModifier); }, "4/5",
         "Next: 5.mid", "5.mid"},
        {"AltUpMovesTheNextRowAboveIt", [&] { key_on_list({3}, Qt::Key_Up, Qt::AltModifier); }, "4/5",
         "Next: 5.mid", "5.mid"},
        {"AltUpAtTheTopMovesNothing", [&] { key_on_list({0}, Qt::Key_Up, Qt::AltModifier); }, "3/5",
         "Next: 4.mid", "4.mid"},
        {"DeleteRemovesTheRowAfterIt", [&] { key_on_list({3}, Qt::Key_Delete, Qt::NoModifier); }, "3/4",
         "Next: 5.mid", "5.mid"},
        {"MoveTheSetlistDown", [&] { panel()._move_setlist(0, 1); }, "3/5", "Next: 4.mid", "4.mid"},
        {"RenameTheSetlist",
         [&] {
             setlist_dialogs->texts = {QStringLiteral("Tonight")};
             panel()._rename_setlist(0);
         },
         "3/5", "Next: 4.mid", "4.mid"},
        {"DeleteTheSetlist", [&] { panel()._delete_setlist(0); }, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        Setlist gig("Gig");
        for (int i = 1; i <= 5; ++i)
            gig.songs.emplace_back(write_song(steady_song(10), QStringLiteral("%1.mid").arg(i)).toStdString(), 10.25);
        Setlist other("Other");
        for (int i = 1; i <= 3; ++i)
            other.songs.emplace_back(write_song(steady_song(1), QStringLiteral("other%1.mid").arg(i)).toStdString(),
                                     1.25);
        store({gig, other});
        MainWindow& w = make_window();
        const std::string playing = data_file(QStringLiteral("3.mid")).toStdString();
        w.setlist_flow->_on_setlist_song_activated(playing, 0, 2, true);
        EXPECT_TRUE(loads_settled());
        w.setlist_flow->_select_setlist_and_song(0, 2);
        ASSERT_TRUE(router->is_playing());

        c.edit();
        EXPECT_EQ(router->current_song_path(), playing) << "the song plays on";
        EXPECT_TRUE(router->is_playing());
        EXPECT_EQ(w.player->lbl_setlist_index->text(), c.index);
        EXPECT_EQ(w.player->lbl_next_track->text(), c.next);
        EXPECT_EQ(w.label_texts().next_track, c.next.toStdString()) << "what the tablets are sent";
        EXPECT_EQ(w.player->btn_next->isEnabled(), !c.then.isEmpty());
        // The song now next is the one prepared in the background, and the
        // change takes it at once.
        const std::string successor = c.then.isEmpty() ? std::string() : data_file(c.then).toStdString();
        EXPECT_EQ(w.player->song_loader().prefetched_path(), successor);
        if (!successor.empty()) {
            ASSERT_TRUE(wait_until([&] { return w.player->song_loader().prefetch_ready(); }));
        }

        w.setlist_flow->_on_song_finished();
        EXPECT_FALSE(w.setlist_flow->loading());
        EXPECT_TRUE(loads_settled());
        const std::string then = c.then.isEmpty() ? playing : data_file(c.then).toStdString();
        EXPECT_EQ(router->current_song_path(), then) << "what follows the song";
    }
}

TEST_F(SetlistFlowTest, UnreadableSongsAreEstimatedOnceAndMarked) {
    Setlist gig("Gig");
    gig.songs.emplace_back(write_song({'t', 'e', 'x', 't'}, QStringLiteral("notes.mid")).toStdString());
    gig.songs.emplace_back(data_file(QStringLiteral("Gone.mid")).toStdString());
    gig.songs.emplace_back(write_song(steady_song(1), QStringLiteral("Good.mid")).toStdString());
    // Larger than any song may be: refused by its size, without reading it.
    QFile huge(data_file(QStringLiteral("huge.mid")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize((qint64{1} << 30) + 1));
    huge.close();
    gig.songs.emplace_back(huge.fileName().toStdString());
    store({gig});
    MainWindow& w = make_window();
    LengthWorker& worker = panel()._ensure_length_worker();
    int applied = 0;
    const auto apply = worker.on_applied;
    worker.on_applied = [&] {
        ++applied;
        apply();
    };
    ASSERT_TRUE(lengths_settled());
    // Redraws queue the setlist again and again; marked songs stay out.
    for (int i = 0; i < 5; ++i) panel()._reload_setlists();
    QTest::qWait(3 * LengthWorker::TICK_MS);
    EXPECT_EQ(worker.scans_started(), 4);
    EXPECT_EQ(applied, 4) << "each file read once, marked once";
    for (int i : {0, 1, 3}) EXPECT_TRUE(w.setlists[0].songs[static_cast<std::size_t>(i)].length_error) << i;
    EXPECT_EQ(w.setlists[0].songs[2].length, 1.25);
    EXPECT_TRUE(panel().lst_songs->item(0)->text().contains(QStringLiteral("--:--")));
    EXPECT_EQ(stored()[0].songs.size(), 4u);
    ASSERT_TRUE(wait_until([&] { return !panel().length_save_pending(); }));
    EXPECT_EQ(stored()[0].songs[2].length, 1.25) << "the lengths found reach the file";
    EXPECT_FALSE(stored()[0].songs[0].length);
}

// The length worker prepares each song as the player would, off the GUI
// thread, so the list shows what will not play before the set reaches it.
TEST_F(SetlistFlowTest, TheLengthWorkerMarksSongsThatWouldNotPlay) {
    Setlist gig("Gig");
    gig.songs.emplace_back(write_song(steady_song(1), QStringLiteral("Good.mid")).toStdString());
    gig.songs.emplace_back(write_song(SmfBuilder(1, 96).bytes(), QStringLiteral("NoTracks.mid")).toStdString());
    // Format 2: the reader takes it, the player has no single timeline.
    gig.songs.emplace_back(
        write_song(SmfBuilder(2, 480).track(track_of({ev(0, {0x90, 60, 100}), ev(480, {0x80, 60, 0})})).bytes(),
                   QStringLiteral("Format2.mid"))
            .toStdString());
    // A length of 0 in the file is no length.
    gig.songs.emplace_back(write_song(steady_song(2), QStringLiteral("Zero.mid")).toStdString(), 0.0);
    store({gig});
    MainWindow& w = make_window();
    EXPECT_TRUE(panel().lst_songs->item(3)->text().contains(QStringLiteral("--:--")))
        << panel().lst_songs->item(3)->text().toStdString();
    EXPECT_TRUE(panel().lbl_song_info_right->text().contains(QStringLiteral("unknown")));
    ASSERT_TRUE(lengths_settled(10000));

    const std::vector<SetlistSong>& songs = w.setlists[0].songs;
    EXPECT_TRUE(songs[0].load_error.empty());
    EXPECT_EQ(songs[0].length, 1.25);
    EXPECT_NEAR(songs[3].length.value_or(0), 2.25, 0.01) << "the 0 was filled in";
    for (int r : {1, 2}) {
        SCOPED_TRACE(songs[static_cast<std::size_t>(r)].title);
        EXPECT_FALSE(songs[static_cast<std::size_t>(r)].load_error.empty());
        QListWidgetItem* row = panel().lst_songs->item(r);
        EXPECT_EQ(row->foreground().color(), QColor(QStringLiteral("#ff5555")));
        EXPECT_TRUE(row->toolTip().contains(QString::fromStdString(songs[static_cast<std::size_t>(r)].load_error)));
    }
    EXPECT_TRUE(panel().lst_songs->item(1)->toolTip().contains(QStringLiteral("no playable tracks")));
}

TEST_F(SetlistFlowTest, LengthsOfEditedOrDeletedSetlistsGoNowhereElse) {
    const QString slow = write_song(steady_song(2), QStringLiteral("Slow.mid"));
    const QString b = write_song(steady_song(5), QStringLiteral("B.mid"));
    Setlist first("First");
    first.songs.emplace_back(slow.toStdString());
    first.songs.emplace_back(b.toStdString());
    Setlist second("Second");
    second.songs.emplace_back(b.toStdString(), 99.0);
    store({first, second});

    // The first scan waits until the test has edited the setlists.
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    MainWindow& w = make_window();
    LengthWorker& worker = panel()._ensure_length_worker();
    worker.estimate = [gate, slow = slow.toStdString()](const std::string& path) {
        if (path == slow) gate.wait();
        return get_midi_length(path);
    };
    ASSERT_TRUE(wait_until([&] { return worker.scans_started() == 1; }));

    // Slow.mid is removed while it is read; B moves into its place.
    panel().lst_songs->item(0)->setSelected(true);
    panel()._remove_song();
    go.set_value();
    ASSERT_TRUE(lengths_settled());
    ASSERT_EQ(w.setlists[0].songs.size(), 1u);
    EXPECT_NE(w.setlists[0].songs[0].length, 2.25) << "Slow.mid's length went to B";
    EXPECT_EQ(w.setlists[1].songs[0].length, 99.0);

    // A setlist deleted while its song is read.
    std::promise<void> go2;
    std::shared_future<void> gate2 = go2.get_future().share();
    worker.estimate = [gate2](const std::string& path) {
        gate2.wait();
        return get_midi_length(path);
    };
    setlist_dialogs->texts = {QStringLiteral("Third")};
    panel()._add_setlist();
    panel().lst_setlists->setCurrentRow(2);
    setlist_dialogs->many_files = {{slow}};
    panel()._add_songs_via_dialog();
    const int started = worker.scans_started();
    ASSERT_TRUE(wait_until([&] { return worker.scans_started() > started || !w.setlists[0].songs[0].length; }));
    panel()._delete_setlist(2);
    go2.set_value();
    ASSERT_TRUE(lengths_settled());
    EXPECT_EQ(w.setlists.size(), 2u);
    EXPECT_EQ(w.setlists[1].songs[0].length, 99.0);
}

}  // namespace
}  // namespace tolvo::test

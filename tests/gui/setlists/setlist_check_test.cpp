// "Check setlist…" on the real window with the check tolvo-check runs: the
// table with problems first, the progress, the lengths it fills in, the
// double-click that finds the song, and a dialog closed before the check is
// done.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <thread>

#include "app/window_setlist_check.h"
#include "gui/setlists/setlist_check_dialog.h"
#include "qt_printers.h"
#include "setlist_test_support.h"

namespace tolvo::test {
namespace {

// Two seconds of steady notes with one lyric line.
Bytes song_with_lyrics() {
    // Both lyric events carry a six-byte length matching their six characters. Note-ons fall at 0,
    // SECOND/2, SECOND and 3·SECOND/2, and each note-off follows a quarter SECOND later.
    std::vector<Bytes> events{ev(0, {0xFF, 0x05, 6, 'H', 'e', 'l', 'l', 'o', ' '}),
                              ev(0, {0xFF, 0x05, 6, 'w', 'o', 'r', 'l', 'd', '\r'})};
    for (int i = 0; i < 4; ++i) {
        events.push_back(ev(i == 0 ? 0 : SECOND / 4, {0x90, 60, 100}));
        events.push_back(ev(SECOND / 4, {0x80, 60, 0}));
    }
    return SmfBuilder(0, 480).track(track_of(events)).bytes();
}

class SetlistCheckTest : public SetlistWindowTest {
protected:
    void TearDown() override {
        menu_.reset();  // a child of the panel: it goes before the window
        SetlistWindowTest::TearDown();
    }
    // The menu is kept in menu_ so the returned action stays valid. The next call replaces the
    // menu, which invalidates any action taken from an earlier one. The entry is matched by its
    // exact text, ellipsis included, and null is returned when there is no menu or no such entry.
    QAction* check_entry(int row) {
        menu_ = panel().setlist_menu_for(row);
        if (!menu_) return nullptr;
        for (QAction* a : menu_->actions())
            if (a->text() == QStringLiteral("Check setlist…")) return a;
        return nullptr;
    }
    // findChild returns the first match, so this expects at most one check dialog under the panel.
    SetlistCheckDialog* open_check(int row) {
        QAction* entry = check_entry(row);
        if (!entry) return nullptr;
        entry->trigger();
        return panel().findChild<SetlistCheckDialog*>();
    }
    // Every cell in the column must hold an item, or the text lookup dereferences null.
    static QStringList column(const QTableWidget* t, int col) {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, col)->text();
        return out;
    }

    std::unique_ptr<QMenu> menu_;
};

TEST_F(SetlistCheckTest, ShowsProblemsFirstAndFillsInLengths) {
    // The real checker, which reads the files themselves.
    setlist_checker = window_setlist_checker();
    const QString good = write_song(song_with_lyrics(), QStringLiteral("Opener.mid"));
    const QString plain = write_song(steady_song(3), QStringLiteral("Plain.mid"));
    const QString broken = data_file(QStringLiteral("Broken.mid"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file begins with the header tag but holds nothing valid after it.
        f.write("MThd but not really a song");
    }
    Setlist gig("Gig");
    gig.songs.emplace_back(good.toStdString());
    // This path is never written, yet the entry carries a stored 30 s length.
    gig.songs.emplace_back(data_file(QStringLiteral("Gone.mid")).toStdString(), 30.0);
    // No stored length and a fixed transpose of 2, which the save must keep.
    gig.songs.emplace_back(plain.toStdString(), std::nullopt, 2);
    gig.songs.emplace_back(broken.toStdString());
    // The check runs on the second setlist while the first is shown, so the
    // lengths below cannot come from the length worker of the shown one.
    store({Setlist("Warm-up"), gig});
    MainWindow& w = make_window();
    // Setlist 0 is the one shown.
    ASSERT_EQ(panel().lst_setlists->currentRow(), 0);

    SetlistCheckDialog* dialog = open_check(1);
    ASSERT_NE(dialog, nullptr);
    // The long timeout leaves room for the real checker to read every file.
    ASSERT_TRUE(wait_until([&] { return dialog->done(); }, 20000));
    EXPECT_EQ(dialog->progress->maximum(), 4);
    EXPECT_EQ(dialog->progress->value(), 4);

    const QTableWidget* t = dialog->table;
    // The missing and the unloadable songs come ahead of the two that pass, whatever their
    // positions in the setlist.
    EXPECT_EQ(column(t, SetlistCheckDialog::col_position), (QStringList{"2", "4", "3", "1"}));
    EXPECT_EQ(column(t, SetlistCheckDialog::col_title),
              (QStringList{"Gone.mid", "Broken.mid", "Plain.mid", "Opener.mid"}));
    EXPECT_EQ(t->item(0, SetlistCheckDialog::col_status)->text(), QStringLiteral("File missing"));
    EXPECT_TRUE(t->item(1, SetlistCheckDialog::col_status)->text().startsWith(QStringLiteral("Does not load: ")))
        << t->item(1, SetlistCheckDialog::col_status)->text().toStdString();
    // mid(2) keeps rows 2 onward, the two songs that pass.
    EXPECT_EQ(column(t, SetlistCheckDialog::col_status).mid(2), (QStringList{"OK", "OK"}));
    // qt_printers prints these as hex ARGB when a comparison fails.
    const QColor red(QStringLiteral("#e74c3c")), green(QStringLiteral("#27ae60"));
    EXPECT_EQ(t->item(0, SetlistCheckDialog::col_status)->foreground().color(), red);
    EXPECT_EQ(t->item(1, SetlistCheckDialog::col_status)->foreground().color(), red);
    EXPECT_EQ(t->item(3, SetlistCheckDialog::col_status)->foreground().color(), green);
    // Only Opener has lyric events.
    EXPECT_EQ(column(t, SetlistCheckDialog::col_lyrics), (QStringList{"no", "no", "no", "yes"}));
    EXPECT_EQ(t->item(2, SetlistCheckDialog::col_length)->text(), QStringLiteral("00:03"));
    // The missing song shows the placeholder even though a 30 s length is stored for it.
    EXPECT_EQ(t->item(0, SetlistCheckDialog::col_length)->text(), QStringLiteral("--:--"));
    EXPECT_TRUE(dialog->lbl_summary->text().contains(QStringLiteral("1 missing"))) << dialog->lbl_summary->text().toStdString();
    EXPECT_TRUE(dialog->lbl_summary->text().contains(QStringLiteral("1 do not load")));

    // The table sorts on request, numbers as numbers.
    dialog->table->sortItems(SetlistCheckDialog::col_position, Qt::AscendingOrder);
    EXPECT_EQ(column(t, SetlistCheckDialog::col_position), (QStringList{"1", "2", "3", "4"}));

    // Lengths the setlist did not know are filled in and saved; a stored
    // one (the missing file's) is left as it was.
    const std::vector<Setlist> on_disk = stored();
    ASSERT_EQ(on_disk.size(), 2u);
    ASSERT_EQ(on_disk[1].songs.size(), 4u);
    EXPECT_TRUE(on_disk[1].songs[0].length.has_value());
    EXPECT_EQ(on_disk[1].songs[1].length, 30.0);
    ASSERT_TRUE(on_disk[1].songs[2].length.has_value());
    EXPECT_NEAR(*on_disk[1].songs[2].length, 3.0, 0.3);
    EXPECT_EQ(on_disk[1].songs[2].transpose, 2) << "the fixed transpose survives the save";
    EXPECT_FALSE(on_disk[1].songs[3].length.has_value());
    // The window's copy holds the same length as the file.
    EXPECT_EQ(w.setlists[1].songs[2].length, on_disk[1].songs[2].length);

    // Double-clicking the broken song's row finds it in its setlist.
    const int broken_row = column(t, SetlistCheckDialog::col_title).indexOf(QStringLiteral("Broken.mid"));
    // The signal is emitted directly; no mouse event is simulated.
    emit dialog->table->cellDoubleClicked(broken_row, SetlistCheckDialog::col_title);
    EXPECT_EQ(panel().lst_setlists->currentRow(), 1);
    EXPECT_EQ(panel().lst_songs->currentRow(), 3);
    EXPECT_EQ(panel().selected_song_rows(), std::vector<int>{3});
}

// Files that load but would play nothing: no tracks at all, or tracks of
// meta events only. The check calls them not playable and stores no length
// for them; a length of 0 is never written.
TEST_F(SetlistCheckTest, AFileWithoutPlayableTracksIsNotPlayable) {
    setlist_checker = window_setlist_checker();
    const QString empty = write_song(SmfBuilder(1, 96).bytes(), QStringLiteral("NoTracks.mid"));
    const QString meta =
        write_song(SmfBuilder(0, 480).track(track_of({ev(0, {0xFF, 0x01, 1, 'x'}), ev(960, {0xFF, 0x06, 1, 'y'})}))
                       .bytes(),
                   QStringLiteral("OnlyMeta.mid"));
    Setlist gig("Gig");
    gig.songs.emplace_back(empty.toStdString());
    gig.songs.emplace_back(meta.toStdString());
    store({Setlist("Warm-up"), gig});
    make_window();
    SetlistCheckDialog* dialog = open_check(1);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(wait_until([&] { return dialog->done(); }, 20000));
    for (int r = 0; r < 2; ++r) {
        const QString status = dialog->table->item(r, SetlistCheckDialog::col_status)->text();
        EXPECT_EQ(status, QStringLiteral("Does not load: no playable tracks")) << r;
    }
    EXPECT_TRUE(dialog->lbl_summary->text().contains(QStringLiteral("2 do not load")))
        << dialog->lbl_summary->text().toStdString();
    // The pause gives any late save time to reach the file before it is read.
    QTest::qWait(100);
    const std::vector<Setlist> on_disk = stored();
    ASSERT_EQ(on_disk.size(), 2u);
    for (const SetlistSong& song : on_disk[1].songs) EXPECT_FALSE(song.length.has_value()) << song.title;
    // The raw XML is searched for the text a zero length would be written as.
    EXPECT_FALSE(file_bytes().contains("length=\"0.000\""));
}

TEST_F(SetlistCheckTest, DoubleClickFollowsASongThatMovedDuringTheCheck) {
    const QString a = write_song(steady_song(1), QStringLiteral("A.mid"));
    const QString b = write_song(steady_song(1), QStringLiteral("B.mid"));
    std::atomic<bool> release{false};
    // The checker spins in 5 ms sleeps until released, then reports one row per song in the order
    // it was given.
    setlist_checker = [&](const Setlist& s, const std::function<void(const SetlistCheckRow&)>& on_row) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (std::size_t i = 0; i < s.songs.size(); ++i) {
            SetlistCheckRow row;
            row.position = static_cast<int>(i) + 1;
            row.path = s.songs[i].path;
            row.title = s.songs[i].title;
            on_row(row);
        }
    };
    Setlist gig("Gig");
    gig.songs.emplace_back(a.toStdString());
    gig.songs.emplace_back(b.toStdString());
    store({gig});
    MainWindow& w = make_window();
    SetlistCheckDialog* dialog = open_check(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->done()) << "the check runs off the GUI thread";

    // save_and_redraw makes the panel show the new order.
    std::swap(w.setlists[0].songs[0], w.setlists[0].songs[1]);  // the performer reorders meanwhile
    panel().save_and_redraw();
    // The release comes after the reorder, so the dialog's row for A still says position 1.
    release = true;
    ASSERT_TRUE(wait_until([&] { return dialog->done(); }));
    const int a_row = column(dialog->table, SetlistCheckDialog::col_title).indexOf(QStringLiteral("A.mid"));
    ASSERT_GE(a_row, 0);
    emit dialog->table->cellDoubleClicked(a_row, SetlistCheckDialog::col_title);
    // The selection lands on A's current row, not on the position the dialog recorded.
    EXPECT_EQ(panel().lst_songs->currentRow(), 1) << "A.mid is now second";
}

TEST_F(SetlistCheckTest, ClosingBeforeTheEndWaitsForTheCheckAndKeepsTheWindow) {
    // Atomic because the checker increments it off the GUI thread.
    std::atomic<int> checked{0};
    setlist_checker = [&](const Setlist& s, const std::function<void(const SetlistCheckRow&)>& on_row) {
        for (std::size_t i = 0; i < s.songs.size(); ++i) {
            // At 20 ms per song the 20 songs take about 400 ms, so the close below comes
            // mid-check.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            SetlistCheckRow row;
            row.position = static_cast<int>(i) + 1;
            row.path = s.songs[i].path;
            // Every row offers a 60 s length, which must not reach the setlist after the close.
            row.length = 60.0;
            on_row(row);
            ++checked;
        }
    };
    Setlist gig("Gig");
    // These files are never written; this checker never reads them.
    for (int i = 0; i < 20; ++i) gig.songs.emplace_back(data_file(QStringLiteral("s%1.mid").arg(i)).toStdString());
    store({gig});
    make_window();
    SetlistCheckDialog* dialog = open_check(0);
    ASSERT_NE(dialog, nullptr);
    // QPointer turns null once the dialog is deleted, which is how the test sees the deletion.
    QPointer<SetlistCheckDialog> alive(dialog);
    // The first reported row shows the check is running before the close.
    ASSERT_TRUE(wait_until([&] { return checked > 0; }));
    dialog->close();  // deletes itself once the check is done
    ASSERT_TRUE(wait_until([&] { return alive.isNull(); }));
    // All 20 rows were reported before the dialog went away.
    EXPECT_EQ(checked, 20);
    QTest::qWait(50);  // rows still queued for the dialog must go nowhere
    EXPECT_FALSE(window->setlists[0].songs[0].length) << "a check the performer closed fills in nothing";
}

TEST_F(SetlistCheckTest, MenuOffersTheCheckOnlyWithAChecker) {
    store({Setlist("Gig")});
    make_window();
    EXPECT_EQ(check_entry(0), nullptr);
    // Same order as TearDown: the menu goes before the window.
    menu_.reset();
    window.reset();
    // A fresh window is built with the checker installed, so its menu is rebuilt with it.
    setlist_checker = window_setlist_checker();
    make_window();
    QAction* entry = check_entry(0);
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    SetlistCheckDialog* dialog = panel().findChild<SetlistCheckDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->done()) << "an empty setlist is checked at once";
    EXPECT_EQ(dialog->table->rowCount(), 0);
}

}  // namespace
}  // namespace tolvo::test

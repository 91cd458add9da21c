// The setlist panel on the real window: drawing, the setlist and song
// commands, the context menus, drops built from real QMimeData, and saving
// when the file cannot be written.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <QMessageBox>

#include "gui/widgets/toggle_switch.h"
#include "gui/window/file_save_notice.h"
#include "qt_printers.h"
#include "tests/support/private_mount.h"
#include "setlist_test_support.h"

namespace tolvo::test {
namespace {

// Reads a whole file for byte comparison; a file that cannot be opened reads as an empty array, so
// a missing file and an empty file compare equal.
QByteArray test_read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using SetlistPanelTest = SetlistWindowTest;

// Lists only the menu's top-level actions, in their order, with each separator written as "---" so
// expected menus can be given as plain string lists.
QStringList entries(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

// Searches depth first. An action's own text is checked before its submenu is entered, so the
// first match in menu order wins. It returns nullptr when nothing matches, and callers that call
// trigger() on the result rely on the entry existing.
QAction* entry(const QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
        if (a->menu())
            if (QAction* inner = entry(a->menu(), text)) return inner;
    }
    return nullptr;
}

// Clears the old selection first, so the result is exactly the given rows. Each row must exist,
// because QListWidget::item returns nullptr for an out-of-range row.
void select_rows(QListWidget* list, const std::vector<int>& rows) {
    list->clearSelection();
    for (int r : rows) list->item(r)->setSelected(true);
}

// Gig's songs last 120 + 200 + 65.4 + 10 = 395.4 s, shown as 06:35. The length of Gone.mid counts
// even though the file does not exist.
TEST_F(SetlistPanelTest, RowsAndHeaderShowLengthsMarksAndMissingFiles) {
    const QString a = write_song(steady_song(2), QStringLiteral("Alpha.mid"));
    const QString b = write_song(steady_song(2), QStringLiteral("Beta.mid"));
    const QString c = write_song(steady_song(2), QStringLiteral("Gamma Ray.mid"));
    Setlist gig("Gig");
    gig.songs.emplace_back(a.toStdString(), 120.0, 3);
    gig.songs.emplace_back(b.toStdString(), 200.0, 0);
    gig.songs.emplace_back(c.toStdString(), 65.4, -3);
    gig.songs.emplace_back(data_file(QStringLiteral("Gone.mid")).toStdString(), 10.0);
    Setlist empty("Empty");
    Setlist one("One");
    one.songs.emplace_back(data_file(QStringLiteral("Gone.mid")).toStdString());
    store({gig, empty, one});
    MainWindow& w = make_window();

    // Name padded to 20, two blanks, the total in 6, the unknown count.
    const auto blanks = [](int n) { return QString(n, QLatin1Char(' ')); };
    // "Gig" padded to 20 leaves 17 spaces, plus the two blanks gives 19, and "06:35" right-aligned
    // in 6 adds one more, so there are 20 spaces in all.
    EXPECT_EQ(w.setlist_group->lst_setlists->item(0)->text(), "Gig" + blanks(20) + "06:35");
    // An empty setlist shows a blank 6-wide total, not 00:00: 15 + 2 + 6 = 23 spaces.
    EXPECT_EQ(w.setlist_group->lst_setlists->item(1)->text(), "Empty" + blanks(23));
    // A setlist with no known length also has a blank total: 17 + 2 + 6 = 25 spaces. One more
    // space separates the count of unknown lengths.
    EXPECT_EQ(w.setlist_group->lst_setlists->item(2)->text(), "One" + blanks(26) + "(+1?)");

    // Rows are the 1-based number right-aligned in 3, the length as mm:ss, and then the transpose
    // mark. A fixed 0 still shows as [0], while a song without a fixed transpose shows no mark.
    EXPECT_EQ(song_rows(), (QStringList{QStringLiteral("  1  02:00  [+3] Alpha.mid"),
                                        QStringLiteral("  2  03:20  [0] Beta.mid"),
                                        QStringLiteral("  3  01:05  [-3] Gamma Ray.mid"),
                                        QStringLiteral("  4  00:10  Gone.mid")}));
    // The red foreground marks a file that is not on disk; it does not depend on the song having a
    // length.
    EXPECT_NE(panel().lst_songs->item(0)->foreground().color(), QColor(QStringLiteral("#ff5555"))) << "an existing file is not red";
    EXPECT_EQ(panel().lst_songs->item(3)->foreground().color(), QColor(QStringLiteral("#ff5555")));
    // The row keeps the full path in Qt::UserRole and as its tooltip, while the text shows only
    // the file name.
    EXPECT_EQ(panel().lst_songs->item(2)->data(Qt::UserRole).toString(), c);
    EXPECT_EQ(panel().lst_songs->item(2)->toolTip(), c);
    EXPECT_EQ(panel().lbl_song_info_left->text(), QStringLiteral("4 Songs"));
    EXPECT_EQ(panel().lbl_song_info_center->text(), QStringLiteral("Gig"));
    EXPECT_EQ(panel().lbl_song_info_right->text(), QStringLiteral("Total time: 06:35"));
    // The drop hint shows only for an empty setlist, and Gig has songs.
    EXPECT_FALSE(panel().lbl_drag_here->isVisibleTo(&w));

    panel().lst_setlists->setCurrentRow(1);
    EXPECT_EQ(panel().lbl_song_info_left->text(), QStringLiteral("0 Songs"));
    EXPECT_EQ(panel().lbl_song_info_right->text(), QStringLiteral("Total time: 00:00"));
    EXPECT_TRUE(panel().lbl_drag_here->isVisibleTo(&w));

    // A song with no length shows --:-- in its row, and the footer counts it apart from the total.
    panel().lst_setlists->setCurrentRow(2);
    EXPECT_EQ(panel().lbl_song_info_left->text(), QStringLiteral("1 Song"));
    EXPECT_EQ(panel().lbl_song_info_right->text(), QStringLiteral("Total time: 00:00 (+1 unknown)"));
    EXPECT_EQ(song_rows(), QStringList{QStringLiteral("  1  --:--  Gone.mid")});
}

TEST_F(SetlistPanelTest, SetlistCommandsEditSaveAndSelect) {
    Setlist gig("Gig");
    gig.songs.emplace_back(data_file(QStringLiteral("a.mid")).toStdString(), 100.0, 2);
    // "Gig (copy)" and "Gig (copy 2)" are taken, so the duplicate should be named "Gig (copy 3)".
    store({gig, Setlist("Gig (copy)"), Setlist("Gig (copy 2)")});
    MainWindow& w = make_window();

    // Duplicate: the first free numbered name, right after the source,
    // without the fixed transposes.
    std::unique_ptr<QMenu> menu = panel().setlist_menu_for(0);
    ASSERT_TRUE(menu);
    entry(menu.get(), QStringLiteral("Duplicate setlist"))->trigger();
    EXPECT_EQ(names(), (std::vector<std::string>{"Gig", "Gig (copy 3)", "Gig (copy)", "Gig (copy 2)"}));
    // The copy is inserted at index 1, right after its source, and keeps the song's length but not
    // its fixed transpose.
    ASSERT_EQ(w.setlists[1].songs.size(), 1u);
    EXPECT_EQ(w.setlists[1].songs[0].length, 100.0);
    EXPECT_FALSE(w.setlists[1].songs[0].transpose);
    EXPECT_EQ(panel().lst_setlists->currentRow(), 1);
    // The duplicate is already on disk, so each command saves at once.
    EXPECT_EQ(stored().size(), 4u);

    // New (blank names refused), rename, move, clear, delete.
    setlist_dialogs->texts = {QStringLiteral("   "), QStringLiteral("  Encore  ")};
    panel().btn_setlist_new->click();
    panel().btn_setlist_new->click();
    EXPECT_EQ(names().back(), "Encore");
    EXPECT_EQ(panel().lst_setlists->currentRow(), 1) << "adding does not move the selection";

    setlist_dialogs->texts = {QStringLiteral("Gig B")};
    panel()._rename_setlist(1);
    // The recorded prompt is title | label | default text, and the default is the current name.
    EXPECT_EQ(setlist_dialogs->asked.back(), QStringLiteral("Rename setlist | Name: | Gig (copy 3)"));
    EXPECT_EQ(names()[1], "Gig B");

    // Moving a setlist also moves the selection with it.
    panel()._move_setlist(1, 0);
    EXPECT_EQ(names()[0], "Gig B");
    EXPECT_EQ(panel().lst_setlists->currentRow(), 0);
    const QByteArray before = file_bytes();
    // There are five setlists here, so "Move up" on the first and "Move down" on the last do
    // nothing, and the file must stay byte for byte the same.
    entry(panel().setlist_menu_for(0).get(), QStringLiteral("Move up"))->trigger();
    entry(panel().setlist_menu_for(4).get(), QStringLiteral("Move down"))->trigger();
    EXPECT_EQ(names()[0], "Gig B");
    EXPECT_EQ(names()[4], "Encore");
    EXPECT_EQ(file_bytes(), before);

    entry(panel().setlist_menu_for(0).get(), QStringLiteral("Remove all songs"))->trigger();
    EXPECT_TRUE(w.setlists[0].songs.empty());

    // A "no" answer to the confirmation leaves all five setlists in place.
    setlist_dialogs->yes = false;
    panel()._delete_setlist(0);
    EXPECT_EQ(names().size(), 5u);
    EXPECT_EQ(setlist_dialogs->asked.back(), QStringLiteral("Delete setlist | Delete setlist 'Gig B'?"));
    setlist_dialogs->yes = true;
    panel().lst_setlists->setCurrentRow(0);
    // The delete button acts on the current row, which is "Gig B" again after the earlier move.
    panel().btn_setlist_delete->click();
    EXPECT_EQ(names(), (std::vector<std::string>{"Gig", "Gig (copy)", "Gig (copy 2)", "Encore"}));
    std::vector<std::string> on_disk;
    for (const Setlist& s : stored()) on_disk.push_back(s.name);
    EXPECT_EQ(on_disk, names());

    // The last one may go too; the panel then shows nothing selected.
    for (int i = 0; i < 4; ++i) panel()._delete_setlist(0);
    EXPECT_TRUE(w.setlists.empty());
    EXPECT_EQ(panel().lbl_song_info_left->text(), QStringLiteral("0 Songs"));
    EXPECT_FALSE(panel().lbl_drag_here->isVisibleTo(&w)) << "no setlist to drop on";
}

// A fixed tempo shows as a mark after the transpose, the row's length and
// the setlist's total at that tempo; the file keeps the song's own length.
TEST_F(SetlistPanelTest, FixedTempoIsSetFromTheMenuAndShownWithItsLength) {
    Setlist gig("Gig");
    gig.songs.emplace_back(data_file(QStringLiteral("a.mid")).toStdString(), 120.0, 2);
    gig.songs.emplace_back(data_file(QStringLiteral("b.mid")).toStdString(), 60.0);
    store({gig});
    MainWindow& w = make_window();
    // The tempo submenu belongs to this menu, so the menu must stay alive while its entries are
    // triggered below.
    const std::unique_ptr<QMenu> menu = panel().song_menu_for({0, 1});
    QMenu* tempo = entry(menu.get(), QStringLiteral("Tempo"))->menu();
    ASSERT_NE(tempo, nullptr);
    EXPECT_EQ(entries(tempo).mid(0, 2), (QStringList{"Reset to 100 % (no fixed)", "---"}));
    panel().lst_songs->selectAll();
    // At 80 % the lengths become 120 / 0.8 = 150 s (02:30) and 60 / 0.8 = 75 s (01:15), for a
    // total of 225 s (03:45).
    entry(tempo, QStringLiteral("80 %"))->trigger();
    EXPECT_EQ(song_rows(), (QStringList{QStringLiteral("  1  02:30  [+2] [80%] a.mid"),
                                        QStringLiteral("  2  01:15  [80%] b.mid")}));
    EXPECT_EQ(panel().lbl_song_info_right->text(), QStringLiteral("Total time: 03:45"));
    // The file keeps the tempo and the unscaled 120 s length. The display value is derived from
    // these and not stored.
    const auto stored = load_setlists(data_file(QStringLiteral("setlists.xml")));
    ASSERT_EQ(stored.at(0).songs.size(), 2u);
    EXPECT_EQ(stored[0].songs[0].tempo, 80);
    EXPECT_EQ(stored[0].songs[0].length, 120.0);

    // After the reset the total is back to 120 + 60 = 180 s (03:00).
    entry(tempo, QStringLiteral("Reset to 100 % (no fixed)"))->trigger();
    EXPECT_EQ(w.setlists[0].songs[1].tempo, std::nullopt);
    EXPECT_EQ(panel().lbl_song_info_right->text(), QStringLiteral("Total time: 03:00"));
}

TEST_F(SetlistPanelTest, ContextMenusListTheirEntriesInOrder) {
    Setlist gig("Gig");
    gig.songs.emplace_back(data_file(QStringLiteral("a.mid")).toStdString());
    store({gig});
    make_window();

    // Row -1 and row 1 lie outside the single setlist, so no menu is built for them.
    EXPECT_EQ(panel().setlist_menu_for(-1), nullptr);
    EXPECT_EQ(panel().setlist_menu_for(1), nullptr);
    EXPECT_EQ(entries(panel().setlist_menu_for(0).get()),
              (QStringList{"New setlist", "Duplicate setlist", "Rename", "Remove all songs", "Delete setlist", "---",
                           "Move up", "Move down", "---", "Gap between songs: 0 s"}));

    // An empty row list gives no song menu.
    EXPECT_EQ(panel().song_menu_for({}), nullptr);
    const std::unique_ptr<QMenu> songs = panel().song_menu_for({0});
    EXPECT_EQ(entries(songs.get()), (QStringList{"Remove song(s)", "---", "Copy to setlist…", "Move to setlist…",
                                                 "Transpose", "Tempo", "---", "Show in Finder"}));
    QStringList transpose{"Reset to 0 (no fixed)", "---"};
    // The transpose entries run from -11 to +11. Positive steps get a "+", and 0 shows as a bare
    // "0".
    for (int v = -11; v <= 11; ++v) transpose << (v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v));
    EXPECT_EQ(entries(entry(songs.get(), QStringLiteral("Transpose"))->menu()), transpose);
}

TEST_F(SetlistPanelTest, SongCommandsCopyMoveTransposeRemoveAndReveal) {
    const QString a = write_song(steady_song(1), QStringLiteral("A.mid"));
    const QString b = write_song(steady_song(1), QStringLiteral("B.mid"));
    Setlist gig("Gig");
    gig.songs.emplace_back(a.toStdString(), 1.0, 2);
    gig.songs.emplace_back(b.toStdString(), 1.0);
    gig.songs.emplace_back(data_file(QStringLiteral("Gone.mid")).toStdString(), 1.0);
    // Two setlists share the name "Other", which checks how a chosen name maps to an index.
    store({gig, Setlist("Other"), Setlist("Other")});
    MainWindow& w = make_window();

    // Copy keeps the fixed transpose; of two setlists with the chosen name
    // the first is the target.
    select_rows(panel().lst_songs, {0});
    setlist_dialogs->choices = {QStringLiteral("Other")};
    entry(panel().song_menu_for({0}).get(), QStringLiteral("Copy to setlist…"))->trigger();
    // The recorded prompt is title | label | the choices joined by "/" | the default index.
    EXPECT_EQ(setlist_dialogs->asked.back(), QStringLiteral("Select target setlist | Target: | Gig/Other/Other | 0"));
    ASSERT_EQ(w.setlists[1].songs.size(), 1u);
    EXPECT_EQ(w.setlists[1].songs[0].transpose, 2);
    EXPECT_TRUE(w.setlists[2].songs.empty());
    EXPECT_EQ(panel().lst_setlists->currentRow(), 0);

    // Moving to the setlist the songs are in puts them at its end.
    setlist_dialogs->choices = {QStringLiteral("Gig")};
    // Moving rows 0 and 1 (A, B) into Gig itself takes them out and appends them, leaving Gone, A,
    // B.
    panel()._copy_or_move_songs({0, 1}, true);
    EXPECT_EQ(titles(0), (std::vector<std::string>{"Gone.mid", "A.mid", "B.mid"}));

    // Transpose for the selected rows, then reset.
    panel()._set_fixed_transpose_for_rows({1, 2}, -4);
    EXPECT_EQ(w.setlists[0].songs[1].transpose, -4);
    EXPECT_EQ(w.setlists[0].songs[2].transpose, -4);
    // entry() searches submenus, so the reset entry of the Transpose submenu is found from the top
    // menu.
    entry(panel().song_menu_for({1}).get(), QStringLiteral("Reset to 0 (no fixed)"))->trigger();
    EXPECT_FALSE(w.setlists[0].songs[1].transpose);
    // The bare "0" entry sets a fixed transpose of 0, which differs from having no fixed transpose
    // at all.
    entry(panel().song_menu_for({1}).get(), QStringLiteral("0"))->trigger();
    EXPECT_EQ(w.setlists[0].songs[1].transpose, 0);
    EXPECT_EQ(stored()[0].songs[1].transpose, 0) << "a fixed 0 is saved";

    // Show in Finder: only files that exist.
    panel()._reveal_song_in_finder({0, 1, 2});
    EXPECT_EQ(setlist_dialogs->revealed, (std::vector<QString>{a, b}));

    // Remove the selected rows; the setlist stays selected.
    select_rows(panel().lst_songs, {0, 2});
    panel().btn_remove_song->click();
    EXPECT_EQ(titles(0), std::vector<std::string>{"A.mid"});
    EXPECT_EQ(stored()[0].songs.size(), 1u);
    EXPECT_EQ(panel().lst_setlists->currentRow(), 0);
}

TEST_F(SetlistPanelTest, AddDialogTakesMidiFilesOnly) {
    const QString a = write_song(steady_song(1), QStringLiteral("A.mid"));
    store({Setlist("Gig")});
    MainWindow& w = make_window();

    // This queues one multi-file selection. B.KAR and c.Midi are never written, so the dialog path
    // checks only the extension, ignoring case, and not whether the file exists; notes.txt is
    // dropped.
    setlist_dialogs->many_files = {{a, data_file(QStringLiteral("notes.txt")), data_file(QStringLiteral("B.KAR")),
                                    data_file(QStringLiteral("c.Midi"))}};
    panel().btn_add_song->click();
    ASSERT_EQ(setlist_dialogs->file_dialogs.size(), 1u);
    EXPECT_EQ(setlist_dialogs->file_dialogs[0],
              QStringLiteral("Add MIDI files to setlist | MIDI files (*.mid *.midi *.kar);;All files (*.*)"));
    // With no song in the setlist, the dialog opens in the home folder.
    EXPECT_EQ(setlist_dialogs->folders[0], QDir::homePath()) << "no song yet: the home folder";
    EXPECT_EQ(titles(0), (std::vector<std::string>{"A.mid", "B.KAR", "c.Midi"}));
    EXPECT_EQ(stored()[0].songs.size(), 3u);

    // No selection is queued for this second click, so the dialog comes back empty and the song
    // count stays at 3.
    panel().btn_add_song->click();  // cancelled
    // A.mid exists in data_, so its folder becomes the starting folder.
    EXPECT_EQ(setlist_dialogs->folders[1], data_.path()) << "the folder of the first song that exists";
    EXPECT_EQ(w.setlists[0].songs.size(), 3u);
}

TEST_F(SetlistPanelTest, FileDropsAddMidiFilesAndRefuseEverythingElse) {
    const QString a = write_song(steady_song(1), QStringLiteral("A.mid"));
    const QString b = write_song(steady_song(1), QStringLiteral("B.KAR"));
    const QString text = write_song({'h', 'i'}, QStringLiteral("notes.txt"));
    // A directory whose name ends in .mid, to check that a MIDI-looking name alone is not enough.
    QDir(data_.path()).mkdir(QStringLiteral("folder.mid"));
    store({Setlist("Gig")});
    MainWindow& w = make_window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QByteArray before = file_bytes();

    // A folder and a text file: refused as they enter, and nothing written.
    for (const QStringList& refused : {QStringList{text}, QStringList{data_file(QStringLiteral("folder"))}}) {
        const auto data = urls_of(refused);
        EXPECT_FALSE(drag_onto(panel().lst_songs, data.get(), -1)) << refused.join(',').toStdString();
    }
    {
        // Entered with a MIDI file among them, then only the folder counts.
        const auto data = urls_of({data_file(QStringLiteral("folder.mid")), text});
        drag_onto(panel().lst_songs, data.get(), -1);
    }
    EXPECT_TRUE(w.setlists[0].songs.empty());
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(panel().lst_songs->count(), 0);

    const auto files = urls_of({a, text, b});
    // Of A, text and B only the two MIDI files are added, in drop order.
    EXPECT_TRUE(drag_onto(panel().lst_songs, files.get(), -1));
    EXPECT_EQ(titles(0), (std::vector<std::string>{"A.mid", "B.KAR"}));
    EXPECT_EQ(stored()[0].songs.size(), 2u);
    EXPECT_FALSE(panel().lbl_drag_here->isVisibleTo(&w));
    // Waits for the background length reading, so the new song's length is filled in before it is
    // checked.
    EXPECT_TRUE(lengths_settled());
    EXPECT_EQ(w.setlists[0].songs[0].length, 1.25) << "the length worker read the new song";

    // Rows of the setlist list dropped on the songs: refused, no rows made up.
    panel().drag_source_of = [this](const QDropEvent*) -> QObject* { return panel().lst_setlists; };
    const auto setlist_rows = rows_of(panel().lst_setlists, {0});
    EXPECT_FALSE(drag_onto(panel().lst_songs, setlist_rows.get(), 0));
    // This drop is sent straight to the viewport, skipping the refused entry, to check that the
    // drop itself also changes nothing.
    QDropEvent drop(QPointF(4, 4), Qt::MoveAction, setlist_rows.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel().lst_songs->viewport(), &drop);
    EXPECT_EQ(panel().lst_songs->count(), 2);
    EXPECT_EQ(w.setlists[0].songs.size(), 2u);
}

TEST_F(SetlistPanelTest, DraggingRowsReordersSongsAndSetlists) {
    Setlist gig("Gig");
    for (const char* name : {"A.mid", "B.mid", "C.mid", "D.mid"})
        gig.songs.emplace_back(data_file(QString::fromLatin1(name)).toStdString(), 1.0);
    gig.songs[3].transpose = 5;
    store({gig, Setlist("Second"), Setlist("Third")});
    MainWindow& w = make_window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    panel().drag_source_of = [this](const QDropEvent*) -> QObject* { return panel().lst_songs; };
    // Dropping row 3 (D) at row 1 gives A, D, B, C.
    const auto d = rows_of(panel().lst_songs, {3});
    ASSERT_TRUE(drag_onto(panel().lst_songs, d.get(), 1));
    EXPECT_EQ(titles(0), (std::vector<std::string>{"A.mid", "D.mid", "B.mid", "C.mid"}));
    EXPECT_EQ(w.setlists[0].songs[1].transpose, 5) << "the song moves with its own settings";
    EXPECT_EQ(panel().lst_songs->count(), 4);
    EXPECT_EQ(stored()[0].songs[1].title, "D.mid");

    const auto ab = rows_of(panel().lst_songs, {0, 1});
    // Rows 0 and 1 (A, D) dropped at -1 go to the end in their order: B, C, A, D.
    ASSERT_TRUE(drag_onto(panel().lst_songs, ab.get(), -1));
    EXPECT_EQ(titles(0), (std::vector<std::string>{"B.mid", "C.mid", "A.mid", "D.mid"}));

    panel().drag_source_of = [this](const QDropEvent*) -> QObject* { return panel().lst_setlists; };
    const auto third = rows_of(panel().lst_setlists, {2});
    // Third moves to row 0, and the list and the file follow: Third, Gig, Second.
    ASSERT_TRUE(drag_onto(panel().lst_setlists, third.get(), 0));
    EXPECT_EQ(names(), (std::vector<std::string>{"Third", "Gig", "Second"}));
    EXPECT_EQ(panel().lst_setlists->count(), 3);
    EXPECT_EQ(panel().lst_setlists->currentRow(), 0);
    EXPECT_EQ(stored()[0].name, "Third");

    // Songs or files dragged onto the setlist list: refused on entry.
    panel().drag_source_of = [this](const QDropEvent*) -> QObject* { return panel().lst_songs; };
    const auto song = rows_of(panel().lst_songs, {0});
    EXPECT_FALSE(drag_onto(panel().lst_setlists, song.get(), 1));
    const auto files = urls_of({data_file(QStringLiteral("A.mid"))});
    EXPECT_FALSE(drag_onto(panel().lst_setlists, files.get(), 1));
    EXPECT_EQ(names(), (std::vector<std::string>{"Third", "Gig", "Second"}));
}

TEST_F(SetlistPanelTest, OddPathsAreShownAndSurviveTheFile) {
    // The names hold quotes, XML-special characters, non-Latin scripts and a newline, which must
    // survive both display and the saved file.
    const std::vector<QString> odd = {QStringLiteral("quote \" and ' .mid"), QStringLiteral("R&B <live>.mid"),
                                      QStringLiteral("Ελληνικά 日本語.mid"), QStringLiteral("two\nlines.mid")};
    Setlist gig("Gig & \"Friends\"");
    for (const QString& name : odd) gig.songs.emplace_back(write_song(steady_song(1), name).toStdString());
    store({gig});
    MainWindow& w = make_window();
    ASSERT_EQ(w.setlists.size(), 1u);
    ASSERT_EQ(w.setlists[0].songs.size(), odd.size());
    EXPECT_TRUE(lengths_settled());
    for (std::size_t i = 0; i < odd.size(); ++i) {
        SCOPED_TRACE(odd[i].toStdString());
        EXPECT_EQ(w.setlists[0].songs[i].path, data_file(odd[i]).toStdString());
        EXPECT_EQ(w.setlists[0].songs[i].length, 1.25);
        // Each odd path is found on disk, so no row is drawn in red.
        EXPECT_NE(panel().lst_songs->item(static_cast<int>(i))->foreground().color(), QColor(QStringLiteral("#ff5555"))) << "found";
    }
    const std::vector<Setlist> back = stored();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, gig.name);
    for (std::size_t i = 0; i < odd.size(); ++i) EXPECT_EQ(back[0].songs[i].path, gig.songs[i].path);
}

// A long evening's list: every song is shown, edited and saved, none cut.
TEST_F(SetlistPanelTest, ThousandSongSetlistLoadsEditsAndSavesWhole) {
    const std::string song = write_song(steady_song(1), QStringLiteral("S.mid")).toStdString();
    Setlist gig("Gig");
    // The lengths run from 1 s to 1000 s, so a song's position can be read back from its length.
    for (int i = 0; i < 1000; ++i) gig.songs.emplace_back(song, 1.0 + i);
    store({gig});
    MainWindow& w = make_window();
    ASSERT_EQ(w.setlists[0].songs.size(), 1000u);
    EXPECT_EQ(panel().lst_songs->count(), 1000);

    // Row 999 is the last song. After row 0 is removed it becomes index 998, which is why it is
    // checked below as length 1000 with transpose 3.
    panel()._set_fixed_transpose_for_rows({999}, 3);
    select_rows(panel().lst_songs, {0});
    panel().btn_remove_song->click();
    setlist_dialogs->texts = {QStringLiteral("Encore")};
    // Adding a setlist saves all setlists, so the edited Gig is written whole as well.
    panel()._add_setlist();

    const std::vector<Setlist> back = stored();
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back[0].songs.size(), 999u);
    EXPECT_EQ(back[0].songs[0].length, 2.0);
    EXPECT_EQ(back[0].songs[998].length, 1000.0);
    EXPECT_EQ(back[0].songs[998].transpose, 3);
}

TEST_F(SetlistPanelTest, FailedSavesAreToldOnceAndTheEditsKept) {
    store({Setlist("Gig")});
    make_window();
    const QByteArray before = file_bytes();
    // A folder that cannot exist: its parent is a file. Permissions would not
    // stop a test run as root.
    write_song({'x'}, QStringLiteral("blocker"));
    // A regular file named blocker stands where a folder would have to be, so the save path can
    // never be created.
    panel().file_path = data_file(QStringLiteral("blocker/setlists.xml"));

    setlist_dialogs->texts = {QStringLiteral("One"), QStringLiteral("Two")};
    panel()._add_setlist();
    panel()._add_setlist();
    EXPECT_EQ(names(), (std::vector<std::string>{"Gig", "One", "Two"}));
    // The failure must not open a modal box through the dialog double.
    EXPECT_TRUE(dialogs->shown.empty()) << "no box that blocks the window";
    // Lets the event loop turn once, since the notice is shown only after that; two failed saves
    // still raise it once.
    QTest::qWait(0);
    ASSERT_NE(window->save_notice->box(), nullptr);
    EXPECT_TRUE(window->save_notice->box()->isVisible());
    EXPECT_EQ(window->save_notice->times_shown(), 1);
    // The notice names the path that failed.
    EXPECT_TRUE(window->save_notice->box()->text().contains(panel().file_path));
    EXPECT_EQ(file_bytes(), before);

    // Writable again: the next change saves everything kept meanwhile.
    panel().file_path = setlists_file();
    setlist_dialogs->texts = {QStringLiteral("Three")};
    panel()._add_setlist();
    EXPECT_EQ(stored().size(), 4u);
    // A different path, so the blocked one still counts as failing; its own
    // next write would close the box. Enough that it was not raised again.
    EXPECT_EQ(window->save_notice->times_shown(), 1);
}

// The fault as it met the stage: the disk of the data folder fills up. No
// edit may empty the setlists or the settings; the performer hears of it once
// while editing on, and the edits are all in the file once there is room.
TEST_F(SetlistPanelTest, FullDiskNeverEmptiesTheFilesAndTellsOnce) {
    std::string why_not;
    // Needs a private tmpfs that can be filled; where one cannot be made, the test is skipped with
    // the reason given.
    auto mount = PrivateMount::make(PrivateMount::Kind::FullTmpfs, why_not);
    if (!mount) GTEST_SKIP() << "no full tmpfs: " << why_not;
    // The window takes its data folder from TOLVO_DATA_DIR, so both files are placed on the mount
    // before the window is made.
    qputenv("TOLVO_DATA_DIR", QFile::encodeName(mount->path()));
    const QString setlists = mount->file(QStringLiteral("setlists.xml"));
    const QString settings_xml = mount->file(QStringLiteral("settings.xml"));
    ASSERT_TRUE(save_setlists({Setlist("Gig")}, setlists));
    save_settings(settings(), settings_xml);
    make_window();
    ASSERT_EQ(panel().file_path, setlists);
    const QByteArray setlists_before = test_read(setlists);
    const QByteArray settings_before = test_read(settings_xml);
    ASSERT_TRUE(settings_before.contains("<settings>"));
    // From here on writes on the mount fail for lack of space.
    mount->fill_up();

    setlist_dialogs->texts = {QStringLiteral("One"), QStringLiteral("Two")};
    panel()._add_setlist();
    panel()._add_setlist();
    panel().toggle_continuous->click();  // a settings write as well
    QTest::qWait(0);
    // The failed writes must leave both the old setlists file and the old settings file byte for
    // byte intact.
    EXPECT_EQ(test_read(setlists), setlists_before);
    EXPECT_EQ(test_read(settings_xml), settings_before);
    EXPECT_TRUE(dialogs->shown.empty());
    ASSERT_NE(window->save_notice->box(), nullptr);
    EXPECT_TRUE(window->save_notice->box()->isVisible());
    EXPECT_EQ(window->save_notice->times_shown(), 1);
    // A single notice carries the system error text and also names the settings file.
    EXPECT_TRUE(window->save_notice->box()->text().contains(QStringLiteral("No space left on device")))
        << window->save_notice->box()->text().toStdString();
    EXPECT_TRUE(window->save_notice->box()->text().contains(settings_xml));

    // Removing the filler frees the space, so the next writes can succeed.
    ASSERT_TRUE(QFile::remove(mount->file(QStringLiteral(".filler"))));
    setlist_dialogs->texts = {QStringLiteral("Three")};
    panel()._add_setlist();
    panel().toggle_continuous->click();
    QTest::qWait(0);
    // The file now holds all four setlists, including the two added while the disk was full.
    const std::vector<Setlist> back = load_setlists(setlists);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[3].name, "Three");
    EXPECT_FALSE(window->save_notice->box()->isVisible()) << "every file is written again";
    // The window is destroyed before TOLVO_DATA_DIR is pointed back at data_, so nothing more is
    // written to the mount.
    window.reset();
    qputenv("TOLVO_DATA_DIR", QFile::encodeName(data_.path()));
}

}  // namespace
}  // namespace tolvo::test

// SetlistPanel: the context menus of the two lists. The setlist menu acts
// on the row under the pointer, the song menu on every selected song.

#include <QListWidget>
#include <QMenu>

#include "core/setlists.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/setlists/song_list_widget.h"

namespace tolvo {

// Returns null for a row outside the list, which shows no menu. Each action captures the row by
// value when the menu is built. The menu belongs to the returned pointer and has the panel as its
// parent.
std::unique_ptr<QMenu> SetlistPanel::setlist_menu_for(int row) {
    if (row < 0 || row >= lst_setlists->count()) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    connect(menu->addAction(QStringLiteral("New setlist")), &QAction::triggered, this, &SetlistPanel::_add_setlist);
    connect(menu->addAction(QStringLiteral("Duplicate setlist")), &QAction::triggered, this,
            [this, row] { _duplicate_setlist(row); });
    connect(menu->addAction(QStringLiteral("Rename")), &QAction::triggered, this,
            [this, row] { _rename_setlist(row); });
    connect(menu->addAction(QStringLiteral("Remove all songs")), &QAction::triggered, this,
            [this, row] { _clear_setlist(row); });
    connect(menu->addAction(QStringLiteral("Delete setlist")), &QAction::triggered, this,
            [this, row] { _delete_setlist(row); });
    menu->addSeparator();
    // Move up and Move down pass the neighbouring row with no bounds check here, so Move up on row
    // 0 asks for -1 and Move down on the last row asks for the count.
    connect(menu->addAction(QStringLiteral("Move up")), &QAction::triggered, this,
            [this, row] { _move_setlist(row, row - 1); });
    connect(menu->addAction(QStringLiteral("Move down")), &QAction::triggered, this,
            [this, row] { _move_setlist(row, row + 1); });
    // The pause continuous play keeps between songs; the title shows it.
    const double gap = setlist_at(row) ? setlist_at(row)->gap_seconds : 0.0;
    menu->addSeparator();
    // The gap is a double, so a gap of 2.5 gives the title "Gap between songs: 2.5 s".
    QMenu* gaps = menu->addMenu(QStringLiteral("Gap between songs: %1 s").arg(gap));
    // One entry for each whole second from 0 up to SETLIST_GAP_MAX_S, truncated to an int. If that
    // limit were 10, this would give 11 entries.
    for (int seconds = 0; seconds <= static_cast<int>(SETLIST_GAP_MAX_S); ++seconds) {
        QAction* entry = gaps->addAction(QStringLiteral("%1 s").arg(seconds));
        entry->setCheckable(true);
        // An entry is ticked only when the gap equals its whole second exactly, so a gap of 2.5
        // ticks none.
        entry->setChecked(gap == seconds);
        connect(entry, &QAction::triggered, this, [this, row, seconds] { _set_setlist_gap(row, seconds); });
    }
    // The check item appears only when a checker has been set on the panel.
    if (setlist_checker) {
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("Check setlist…")), &QAction::triggered, this,
                [this, row] { _check_setlist(row); });
    }
    return menu;
}

// Returns null when no song is selected. The rows are copied into each lambda, except for Remove,
// which is connected without them and works from whatever _remove_song reads itself.
std::unique_ptr<QMenu> SetlistPanel::song_menu_for(const std::vector<int>& rows) {
    if (rows.empty()) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    connect(menu->addAction(QStringLiteral("Remove song(s)")), &QAction::triggered, this,
            &SetlistPanel::_remove_song);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Copy to setlist…")), &QAction::triggered, this,
            [this, rows] { _copy_or_move_songs(rows, false); });
    connect(menu->addAction(QStringLiteral("Move to setlist…")), &QAction::triggered, this,
            [this, rows] { _copy_or_move_songs(rows, true); });
    QMenu* transpose = menu->addMenu(QStringLiteral("Transpose"));
    // nullopt clears the fixed transpose, which is not the same as fixing it at 0.
    connect(transpose->addAction(QStringLiteral("Reset to 0 (no fixed)")), &QAction::triggered, this,
            [this, rows] { _set_fixed_transpose_for_rows(rows, std::nullopt); });
    transpose->addSeparator();
    // The range is inclusive. Positive values get a plus sign and zero or negative values do not,
    // e.g. 3 gives "+3", -2 gives "-2" and 0 gives "0".
    for (int v = SETLIST_TRANSPOSE_MIN; v <= SETLIST_TRANSPOSE_MAX; ++v) {
        const QString label = v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v);
        connect(transpose->addAction(label), &QAction::triggered, this,
                [this, rows, v] { _set_fixed_transpose_for_rows(rows, v); });
    }
    QMenu* tempo = menu->addMenu(QStringLiteral("Tempo"));
    connect(tempo->addAction(QStringLiteral("Reset to 100 % (no fixed)")), &QAction::triggered, this,
            [this, rows] { _set_fixed_tempo_for_rows(rows, std::nullopt); });
    tempo->addSeparator();
    // The steps a band asks for; a fixed 100 % is a value of its own (it
    // undoes a tempo left from the song before).
    for (int v : {50, 60, 70, 75, 80, 85, 90, 92, 94, 96, 98, 100, 102, 104, 106, 108, 110, 115, 120, 125, 150}) {
        // These are 21 fixed steps. Picking 100 stores a fixed 100, unlike Reset, which stores
        // nullopt.
        connect(tempo->addAction(QStringLiteral("%1 %").arg(v)), &QAction::triggered, this,
                [this, rows, v] { _set_fixed_tempo_for_rows(rows, v); });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Show in Finder")), &QAction::triggered, this,
            [this, rows] { _reveal_song_in_finder(rows); });
    return menu;
}

// The menu appears only over an item. Its position is mapped from viewport coordinates to global
// ones, exec blocks until the menu closes, and the menu is then deleted when the pointer goes out
// of scope.
void SetlistPanel::_on_setlist_context_menu(const QPoint& pos) {
    QListWidgetItem* item = lst_setlists->itemAt(pos);
    if (!item) return;
    if (const std::unique_ptr<QMenu> menu = setlist_menu_for(lst_setlists->row(item)))
        menu->exec(lst_setlists->viewport()->mapToGlobal(pos));
}

// This menu acts on the selected rows, not the row under the pointer, so a right-click with
// nothing selected shows no menu.
void SetlistPanel::_on_song_context_menu(const QPoint& pos) {
    if (const std::unique_ptr<QMenu> menu = song_menu_for(selected_song_rows()))
        menu->exec(lst_songs->viewport()->mapToGlobal(pos));
}

}  // namespace tolvo

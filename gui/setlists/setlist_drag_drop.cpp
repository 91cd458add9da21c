// SetlistPanel: drops on the two lists. Setlists are reordered by dragging
// them within their list; songs by dragging them within theirs (or with
// Alt+Up and Alt+Down), and files dropped from a file manager are added to
// the selected setlist. Every other
// drag is refused as soon as it enters, so nothing invites a drop that would
// then do nothing.
//
// The moves are made here on the setlists themselves and the lists redrawn,
// rather than letting the list move its rows and reading them back: two
// songs with the same path stay told apart, and the result does not depend
// on which half of the move the list or the drag source performs.

#include <QCoreApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "core/setlists.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/setlists/song_list_widget.h"

namespace tolvo {

namespace {

const QString ITEM_ROWS_FORMAT = QStringLiteral("application/x-qabstractitemmodeldatalist");

// The rows an item view put into its drag data, ascending.
std::vector<int> dragged_rows(const QMimeData* data) {
    std::vector<int> rows;
    QByteArray encoded = data->data(ITEM_ROWS_FORMAT);
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    while (!stream.atEnd()) {
        int row = -1;
        int column = -1;
        QMap<int, QVariant> roles;
        stream >> row >> column >> roles;
        if (stream.status() != QDataStream::Ok) break;
        if (row >= 0) rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The row a drop at `pos` inserts before: below the middle of a row means
// after it, empty space means the end.
int insertion_row(const QListWidget* list, const QPoint& pos) {
    const QModelIndex index = list->indexAt(pos);
    if (!index.isValid()) return list->count();
    const QRect rect = list->visualRect(index);
    return pos.y() > rect.center().y() ? index.row() + 1 : index.row();
}

// Moves the entries at `rows` (ascending, valid) so they stand together
// before `before`; the new rows of the moved entries.
template <typename T>
std::vector<int> move_rows(std::vector<T>& items, const std::vector<int>& rows, int before) {
    std::vector<T> moved;
    for (int r : rows) moved.push_back(std::move(items[static_cast<std::size_t>(r)]));
    int shift = 0;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        items.erase(items.begin() + *it);
        if (*it < before) ++shift;
    }
    const int at = std::clamp(before - shift, 0, static_cast<int>(items.size()));
    items.insert(items.begin() + at, std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
    std::vector<int> placed;
    for (std::size_t i = 0; i < moved.size(); ++i) placed.push_back(at + static_cast<int>(i));
    return placed;
}

bool valid_rows(const std::vector<int>& rows, std::size_t count) {
    return !rows.empty() && rows.front() >= 0 && rows.back() < static_cast<int>(count);
}

bool names_a_midi_file(const QList<QUrl>& urls) {
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) {
        const QString suffix = url.toLocalFile().section(QLatin1Char('.'), -1).toLower();
        return url.isLocalFile() &&
               (suffix == QLatin1String("mid") || suffix == QLatin1String("midi") || suffix == QLatin1String("kar"));
    });
}

}  // namespace

QObject* SetlistPanel::drag_source(const QDropEvent* event) const {
    return drag_source_of ? drag_source_of(event) : event->source();
}

bool SetlistPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != lst_setlists->viewport()) return QGroupBox::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
        _setlists_drag_enter(static_cast<QDragEnterEvent*>(event));
        return !event->isAccepted();
    case QEvent::DragMove:
        _setlists_drag_move(static_cast<QDragMoveEvent*>(event));
        return !event->isAccepted();
    case QEvent::DragLeave:
        _setlists_drag_leave();
        return false;
    case QEvent::Drop:
        _setlists_drop_event(static_cast<QDropEvent*>(event));
        return true;
    default:
        return false;
    }
}

// Accepted here and then passed on to the list, which draws the insertion
// line where the setlist would land.
void SetlistPanel::_setlists_drag_enter(QDragEnterEvent* event) { _setlists_drag_move(event); }

void SetlistPanel::_setlists_drag_move(QDragMoveEvent* event) {
    if (drag_source(event) == lst_setlists && event->mimeData()->hasFormat(ITEM_ROWS_FORMAT)) {
        lst_setlists->setDropIndicatorShown(true);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SetlistPanel::_setlists_drag_leave() { lst_setlists->setDropIndicatorShown(true); }

void SetlistPanel::_setlists_drop_event(QDropEvent* event) {
    const std::vector<int> rows = dragged_rows(event->mimeData());
    if (drag_source(event) != lst_setlists || !valid_rows(rows, setlists_.size())) {
        event->ignore();
        return;
    }
    const int before = insertion_row(lst_setlists, event->position().toPoint());
    const std::vector<int> placed = move_rows(setlists_, rows, before);
    // Done here; the drag source must not remove anything afterwards.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Ends the list's own drag state and its insertion line.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(lst_setlists->viewport(), &leave);
    save_and_redraw();
    select_setlist_row(placed.front());
}

bool SetlistPanel::_songs_drag_accepted(const QDropEvent* event) const {
    if (selected_setlist_row() < 0) return false;
    const QMimeData* data = event->mimeData();
    if (data->hasUrls()) return names_a_midi_file(data->urls());
    return drag_source(event) == lst_songs && data->hasFormat(ITEM_ROWS_FORMAT);
}

bool SetlistPanel::_songs_drop_event(QDropEvent* event) {
    const int row = selected_setlist_row();
    Setlist* setlist = setlist_at(row);
    if (!setlist) {
        event->ignore();
        return false;
    }
    const QMimeData* data = event->mimeData();
    if (data->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) paths << url.toLocalFile();
        if (add_song_files(paths) > 0)
            event->acceptProposedAction();
        else
            event->ignore();
        return true;
    }
    const std::vector<int> rows = dragged_rows(data);
    if (drag_source(event) == lst_songs && valid_rows(rows, setlist->songs.size())) {
        const int before = insertion_row(lst_songs, event->position().toPoint());
        const std::vector<int> placed = move_rows(setlist->songs, rows, before);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        save_and_redraw();
        lst_songs->clearSelection();
        for (int r : placed) lst_songs->item(r)->setSelected(true);
        lst_songs->setCurrentRow(placed.front(), QItemSelectionModel::NoUpdate);
        return true;
    }
    event->ignore();
    return false;
}

void SetlistPanel::_move_selected_songs(int step) {
    Setlist* setlist = setlist_at(selected_setlist_row());
    if (!setlist) return;
    const std::vector<int> rows = selected_song_rows();
    if (!valid_rows(rows, setlist->songs.size())) return;
    // Already at the edge: nothing moves, rather than the block closing up.
    if ((step < 0 && rows.front() == 0) ||
        (step > 0 && rows.back() == static_cast<int>(setlist->songs.size()) - 1))
        return;
    const int before = step < 0 ? rows.front() - 1 : rows.back() + 2;
    const std::vector<int> placed = move_rows(setlist->songs, rows, before);
    save_and_redraw();
    lst_songs->clearSelection();
    for (int r : placed) lst_songs->item(r)->setSelected(true);
    lst_songs->setCurrentRow(placed.front(), QItemSelectionModel::NoUpdate);
}

}  // namespace tolvo

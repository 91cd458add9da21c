/*
 * Sets up a multi-selection list whose drags move rows by default, and decides per drag whether to
 * take it from its MIME data and the verdict of the hosting window, if that window implements
 * SongDropHandler. Enter and move events both go through takes(). A refused drag is ignored before
 * the base class sees it. An accepted one lets the base class update its indicator and is then
 * accepted anyway. On drop the window's handler gets the first claim, and the list's own row move
 * runs only when no handler takes it.
 */
#include "gui/setlists/song_list_widget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace tolvo {

namespace {
// The MIME type Qt's item views attach to rows dragged out of a view; matching it lets internal
// row moves through alongside file URLs.
const QString ITEM_ROWS_FORMAT = QStringLiteral("application/x-qabstractitemmodeldatalist");
}

SongListWidget::SongListWidget(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDefaultDropAction(Qt::MoveAction);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
}

bool SongListWidget::accepts_drag(const QMimeData* data) {
    return data != nullptr && (data->hasUrls() || data->hasFormat(ITEM_ROWS_FORMAT));
}

void SongListWidget::run_default_drop(QDropEvent* event) { QListWidget::dropEvent(event); }

// The base class runs first for its drag state and drop indicator, but it
// refuses file URLs because the item model cannot decode them; the verdict
// here is ours alone.
bool SongListWidget::takes(const QDropEvent* event) const {
    if (!accepts_drag(event->mimeData())) return false;
    // A window that does not implement the handler interface takes every drag that accepts_drag
    // lets through.
    auto* handler = dynamic_cast<const SongDropHandler*>(window());
    return handler == nullptr || handler->_songs_drag_accepted(event);
}

void SongListWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (!takes(event)) {
        event->ignore();
        return;
    }
    QListWidget::dragEnterEvent(event);
    event->acceptProposedAction();
}

void SongListWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (!takes(event)) {
        event->ignore();
        return;
    }
    QListWidget::dragMoveEvent(event);
    event->acceptProposedAction();
}

void SongListWidget::dropEvent(QDropEvent* event) {
    auto* handler = dynamic_cast<SongDropHandler*>(window());
    // True from the handler means the drop is finished, so the base class must not also move the
    // rows.
    if (handler != nullptr && handler->_songs_drop_event(event)) {
        return;
    }
    QListWidget::dropEvent(event);
}

}  // namespace tolvo

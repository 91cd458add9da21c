#pragma once
// The song list of the setlist panel. It accepts file drops and internal row
// moves, but what a drop means (adding songs, reordering a setlist) is up to
// the top-level window, which implements SongDropHandler.
//
// Thread: GUI thread only.

#include <QListWidget>

class QMimeData;

namespace tolvo {

// Implemented by the window that hosts a SongListWidget.
class SongDropHandler {
public:
    virtual ~SongDropHandler() = default;
    // Returns true when the drop has been dealt with; false lets the list run
    // its own drop handling (a plain reorder of the rows).
    virtual bool _songs_drop_event(QDropEvent* event) = 0;
    // Whether a drag that passes accepts_drag would be taken on drop; a
    // drag that would be refused is refused as it enters.
    virtual bool _songs_drag_accepted(const QDropEvent*) const { return true; }
};

class SongListWidget : public QListWidget {
    Q_OBJECT

public:
    explicit SongListWidget(QWidget* parent = nullptr);

    // Files from the desktop or rows dragged inside a list.
    static bool accepts_drag(const QMimeData* data);

    // The list's own drop handling, for a handler that wants the rows moved
    // first and then reads the new order.
    void run_default_drop(QDropEvent* event);

protected:
    bool takes(const QDropEvent* event) const;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace tolvo

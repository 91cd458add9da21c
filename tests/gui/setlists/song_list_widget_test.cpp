#include "gui/setlists/song_list_widget.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "qt_printers.h"

namespace tolvo {
namespace {

const QString ITEM_ROWS = QStringLiteral("application/x-qabstractitemmodeldatalist");

// Stands in for the main window: counts the drops the list hands it and
// answers with `on_drop`.
class FakeWindow : public QWidget, public SongDropHandler {
public:
    explicit FakeWindow(std::function<bool(QDropEvent*)> on_drop) : on_drop_(std::move(on_drop)) {
        auto* layout = new QVBoxLayout(this);
        list = new SongListWidget(this);
        list->addItems({"A", "B", "C"});
        layout->addWidget(list);
    }

    bool _songs_drop_event(QDropEvent* event) override {
        ++calls;
        return on_drop_(event);
    }

    SongListWidget* list = nullptr;
    int calls = 0;

private:
    std::function<bool(QDropEvent*)> on_drop_;
};

QStringList rows(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) {
        texts << list->item(row)->text();
    }
    return texts;
}

// The data a drag of the given row out of the list itself would carry.
std::unique_ptr<QMimeData> row_data(QListWidget* list, int row) {
    return std::unique_ptr<QMimeData>(list->model()->mimeData({list->model()->index(row, 0)}));
}

// Drags `data` in and drops it just above `target_row`. Qt delivers a drop
// only to the widget that accepted the drag's entry, so the entry comes first.
void drop_above(QListWidget* list, const QMimeData* data, int target_row) {
    const QRect rect = list->visualItemRect(list->item(target_row));
    const QPoint at(rect.center().x(), rect.top() + 1);
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
}

struct DragCase {
    const char* name;
    std::function<void(QMimeData&)> fill;
    bool accepted;
};

TEST(SongListWidget, AcceptsDragsOfFilesOrListRowsOnly) {
    const std::vector<DragCase> cases = {
        {"files", [](QMimeData& m) { m.setUrls({QUrl::fromLocalFile("/tmp/song.mid")}); }, true},
        {"list rows", [](QMimeData& m) { m.setData(ITEM_ROWS, QByteArray()); }, true},
        {"plain text", [](QMimeData& m) { m.setText("song.mid"); }, false},
        {"html", [](QMimeData& m) { m.setHtml("<b>song</b>"); }, false},
        {"nothing", [](QMimeData&) {}, false},
    };
    SongListWidget list;
    list.addItems({"A", "B", "C"});
    list.resize(200, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QPoint over_row = list.visualItemRect(list.item(1)).center();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;

    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        c.fill(data);

        QDragEnterEvent enter(over_row, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        // Qt sends moves only to a widget that accepted the entry.
        if (enter.isAccepted()) {
            QDragMoveEvent move(over_row, actions, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(list.viewport(), &move);
            EXPECT_TRUE(move.isAccepted());
            EXPECT_EQ(move.dropAction(), move.proposedAction());
        }
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(list.viewport(), &leave);
    }
}

TEST(SongListWidget, HandledDropIsLeftToTheWindow) {
    FakeWindow window([](QDropEvent* event) {
        event->acceptProposedAction();
        return true;
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto data = row_data(window.list, 2);
    drop_above(window.list, data.get(), 0);

    EXPECT_EQ(window.calls, 1);
    EXPECT_EQ(rows(window.list), (QStringList{"A", "B", "C"}));
}

// A synthetic event has no drag source behind it, so the list's default
// drop inserts the dragged row at the drop point; removing the original is
// the drag source's half of a move, which the offscreen platform never runs.
TEST(SongListWidget, UnhandledDropFallsBackToTheListsOwnDrop) {
    FakeWindow declining([](QDropEvent* event) {
        event->ignore();
        return false;
    });
    QWidget plain;  // a window that knows nothing about songs
    auto* plain_list = new SongListWidget(&plain);
    plain_list->addItems({"A", "B", "C"});
    (new QVBoxLayout(&plain))->addWidget(plain_list);

    for (QWidget* window : {static_cast<QWidget*>(&declining), &plain}) {
        auto* list = window->findChild<SongListWidget*>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

        const auto data = row_data(list, 2);
        drop_above(list, data.get(), 0);
        EXPECT_EQ(rows(list), (QStringList{"C", "A", "B", "C"}));
    }
    EXPECT_EQ(declining.calls, 1);
}

// The window's way of reordering: let the list move the rows, then read
// them back. The list must not run its own drop a second time.
TEST(SongListWidget, WindowCanRunTheDefaultDropItself) {
    FakeWindow* self = nullptr;
    FakeWindow window([&self](QDropEvent* event) {
        self->list->run_default_drop(event);
        return true;
    });
    self = &window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto data = row_data(window.list, 2);
    drop_above(window.list, data.get(), 0);
    EXPECT_EQ(rows(window.list), (QStringList{"C", "A", "B", "C"}));
}

}  // namespace
}  // namespace tolvo

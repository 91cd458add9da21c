/*
 * SetlistDialogs answers each prompt from a queue and records every prompt as one "title | …"
 * string, so a test can check both what was asked and what came back. SetlistWindowTest puts that
 * scripted object in place of the window's dialogs, and adds readers over the window's setlists,
 * the panel's song list and setlists.xml on disk. The drag helpers send a drag-enter event, and
 * then a matching drop only if the list accepts the entry. Both events go to the list's viewport,
 * where the view's own drag handling receives them.
 */
#pragma once
// Pieces shared by the setlist tests: dialogs that also answer the panel's
// questions, a window started on a setlists.xml written by the test, and
// drag events built from real QMimeData.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include "core/setlists.h"
#include "gui/setlists/length_worker.h"
#include "gui/setlists/setlist_flow.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/setlists/song_list_widget.h"
#include "window_test_support.h"

namespace tolvo::test {

class SetlistDialogs : public ScriptedDialogs {
public:
    // Title and filter are logged together, the folder separately. The next queued file list is
    // returned, or an empty list once the queue has run out.
    QStringList open_files(QWidget*, const QString& title, const QString& folder, const QString& filter) override {
        file_dialogs.push_back(title + QStringLiteral(" | ") + filter);
        folders.push_back(folder);
        QStringList out = many_files.empty() ? QStringList() : many_files.front();
        if (!many_files.empty()) many_files.pop_front();
        return out;
    }
    // An empty queue answers std::nullopt. A queued entry may itself be std::nullopt, so a cancel
    // can be scripted in the middle of a sequence of answers.
    std::optional<QString> get_text(QWidget*, const QString& title, const QString& label,
                                    const QString& text) override {
        asked.push_back(title + QStringLiteral(" | ") + label + QStringLiteral(" | ") + text);
        if (texts.empty()) return std::nullopt;
        std::optional<QString> out = texts.front();
        texts.pop_front();
        return out;
    }
    // The items are joined with '/' and the current index is appended: items {"A","B"} with
    // current 1 log as "Title | Label | A/B | 1".
    std::optional<QString> get_item(QWidget*, const QString& title, const QString& label, const QStringList& items,
                                    int current) override {
        asked.push_back(title + QStringLiteral(" | ") + label + QStringLiteral(" | ") + items.join('/') +
                        QStringLiteral(" | ") + QString::number(current));
        if (choices.empty()) return std::nullopt;
        std::optional<QString> out = choices.front();
        choices.pop_front();
        return out;
    }
    // Nothing is queued here: every question gets the same answer until the test changes `yes`.
    bool question(QWidget*, const QString& title, const QString& text) override {
        asked.push_back(title + QStringLiteral(" | ") + text);
        return yes;
    }
    void reveal_file(const QString& path) override { revealed.push_back(path); }

    // Each call takes one entry from the front of its queue. `asked` collects the get_text,
    // get_item and question prompts in call order, while open_files logs to file_dialogs and
    // folders instead.
    std::deque<QStringList> many_files;
    std::deque<std::optional<QString>> texts;
    std::deque<std::optional<QString>> choices;
    bool yes = true;
    std::vector<QString> asked;
    std::vector<QString> folders;
    std::vector<QString> revealed;
};

class SetlistWindowTest : public WindowTest {
protected:
    // The scripted object replaces `dialogs` only after the base SetUp has run.
    void SetUp() override {
        WindowTest::SetUp();
        dialogs = setlist_dialogs;
    }

    QString setlists_file() const { return data_file(QStringLiteral("setlists.xml")); }
    // Under GoogleTest, a failed save returns from this helper only; the calling test carries on.
    void store(const std::vector<Setlist>& lists) { ASSERT_TRUE(save_setlists(lists, setlists_file())); }
    std::vector<Setlist> stored() const { return load_setlists(setlists_file()); }
    // A file that cannot be opened reads as empty bytes, the same as an empty file.
    QByteArray file_bytes() const {
        QFile f(setlists_file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // This dereferences without a check, so the window must already exist.
    SetlistPanel& panel() { return *window->setlist_group; }
    QStringList song_rows() {
        QStringList rows;
        for (int r = 0; r < panel().lst_songs->count(); ++r) rows << panel().lst_songs->item(r)->text();
        return rows;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Setlist& s : window->setlists) out.push_back(s.name);
        return out;
    }
    // at() throws std::out_of_range on a bad setlist index rather than reading past the end.
    std::vector<std::string> titles(int setlist) const {
        std::vector<std::string> out;
        for (const SetlistSong& s : window->setlists.at(static_cast<std::size_t>(setlist)).songs)
            out.push_back(s.title);
        return out;
    }
    // Every queued length has been read and applied.
    bool lengths_settled(int timeout_ms = 5000) {
        // The wait succeeds as soon as no worker exists yet or the worker reports idle.
        const bool idle =
            wait_until([&] { return !panel().length_worker() || panel().length_worker()->idle(); }, timeout_ms);
        // The result reflects only the idle wait; the sleep simply outlasts the redraw delay by 50
        // ms.
        QTest::qWait(SetlistPanel::LENGTH_REDRAW_DELAY_MS + 50);  // and drawn
        return idle;
    }

    std::shared_ptr<SetlistDialogs> setlist_dialogs = std::make_shared<SetlistDialogs>();
};

// Sends a drag entering `list` at `row` (its upper half), then, when the
// entry was accepted and `drop` is set, the drop itself. Returns whether
// the entry was accepted.
inline bool drag_onto(QListWidget* list, const QMimeData* data, int row, bool drop = true) {
    // An empty list gets a point near the viewport's top-left corner.
    QPoint at(4, 4);
    // One pixel below a row's top edge lies in its upper half, which aims the drop before that
    // row. A row of -1, or one at or past count, aims 8 px below the last item instead, which is
    // the end of the list.
    if (row >= 0 && row < list->count()) {
        const QRect rect = list->visualItemRect(list->item(row));
        at = QPoint(rect.center().x(), rect.top() + 1);
    } else if (list->count() > 0) {
        const QRect rect = list->visualItemRect(list->item(list->count() - 1));
        at = QPoint(rect.center().x(), rect.bottom() + 8);
    }
    // Both actions are offered, so the list picks the one it supports.
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    // A rejected entry sends no drop, and neither does drop == false.
    if (!enter.isAccepted() || !drop) return enter.isAccepted();
    QDropEvent event(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &event);
    return true;
}

// The data a drag of `rows` out of `list` carries.
inline std::unique_ptr<QMimeData> rows_of(QListWidget* list, const std::vector<int>& rows) {
    // Qt's mimeData returns a newly allocated object, and the unique_ptr takes ownership of it.
    QModelIndexList indexes;
    for (int r : rows) indexes << list->model()->index(r, 0);
    return std::unique_ptr<QMimeData>(list->model()->mimeData(indexes));
}

// Each path becomes a local file URL, the form a file dragged from outside the application
// carries.
inline std::unique_ptr<QMimeData> urls_of(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

}  // namespace tolvo::test

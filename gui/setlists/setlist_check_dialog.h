#pragma once
// The pre-flight check of one setlist in the window: every song is loaded as
// playing it would, off the GUI thread, with a progress bar; the result is a
// sortable table with the problems first. Double-clicking a row asks for
// that song to be selected in the setlist.
//
// The check itself lives above the window (the same one tolvo-check runs);
// the window is handed it as a SetlistChecker.
//
// Thread: GUI thread, except the checker, which runs on a thread of its own
// and delivers rows back through the event loop. The dialog waits for that
// thread before it goes.

#include <QDialog>
#include <QPointer>
#include <QFuture>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QTableWidget;

namespace tolvo {

struct Setlist;

struct SetlistCheckRow {
    // Worst first: this is the order the table shows problems in.
    enum class Status { missing, fails, repaired, ok };

    int position = 0;  // 1-based place in the setlist
    std::string path;
    std::string title;
    std::optional<double> length;
    Status status = Status::ok;
    std::string detail;  // the loader's error, or the tier that read a repaired song
    bool lyrics = false;
    std::string chords = "none";  // "file", "detected" or "none"
};

// Checks every song of a setlist, calling `on_row` for each as soon as it is
// known. Runs on a worker thread; must not touch the window.
using SetlistChecker =
    std::function<void(const Setlist& setlist, const std::function<void(const SetlistCheckRow&)>& on_row)>;

class SetlistCheckDialog : public QDialog {
    Q_OBJECT

public:
    enum Column { col_position, col_title, col_length, col_status, col_lyrics, col_chords, column_count };

    SetlistCheckDialog(const Setlist& setlist, QWidget* parent = nullptr);
    ~SetlistCheckDialog() override;

    // Starts checking a copy of the setlist given at construction.
    void start(const SetlistChecker& checker);

    QProgressBar* progress = nullptr;
    QTableWidget* table = nullptr;
    QLabel* lbl_summary = nullptr;

    bool done() const { return done_; }
    const std::vector<SetlistCheckRow>& rows() const { return rows_; }

    // The widget the dialog must not cover when it opens (the song list
    // whose songs a double-click selects). Placed beside it on the screen,
    // or over the rest of the window when the screen has no room beside it.
    void keep_visible(QWidget* widget) { keep_visible_ = widget; }

    static QString status_text(const SetlistCheckRow& row);
    static QColor status_colour(SetlistCheckRow::Status status);

signals:
    // The performer double-clicked the song at this 1-based position.
    void song_chosen(int position);
    // Every song has been checked; rows() holds them in running order.
    void check_finished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void place_clear_of(const QWidget* widget);
    void add_row(const SetlistCheckRow& row);
    void finish();
    void update_summary();

    std::vector<SetlistCheckRow> rows_;
    int songs_ = 0;
    bool done_ = false;
    QFuture<void> run_;
    std::unique_ptr<Setlist> snapshot_;
    QPointer<QWidget> keep_visible_;
    bool placed_ = false;
};

}  // namespace tolvo

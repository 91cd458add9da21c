/*
 * Shows a pre-flight check of a setlist's songs as a table that grows while the check runs.
 * start() runs the given checker on a pool thread over the setlist copied at construction. Each
 * row, and then finish(), is posted back to the GUI thread, where add_row fills the table, the
 * progress bar and the summary. finish() puts rows_ into running order, turns on sorting so
 * problems come first, and emits check_finished. The destructor waits for the run because the
 * posted calls refer to this dialog.
 */
#include "gui/setlists/setlist_check_dialog.h"

#include <algorithm>

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "core/setlists.h"
#include "midi/song_length.h"

namespace tolvo {

namespace {

// Sorts by a number kept beside the text, so that "10" follows "9", an
// unknown length sorts as the shortest and the status column sorts worst
// first.
class KeyedItem : public QTableWidgetItem {
public:
    // The key is kept in Qt::UserRole, and the double-click handler reads the position column's
    // key back from there.
    KeyedItem(const QString& text, double key) : QTableWidgetItem(text) { setData(Qt::UserRole, key); }
    bool operator<(const QTableWidgetItem& other) const override {
        // Only the keys are compared, never the text: as text "10" would sort before "9", and a
        // length key of -1 puts unknown lengths before every real one.
        return data(Qt::UserRole).toDouble() < other.data(Qt::UserRole).toDouble();
    }
};

QString chords_text(const std::string& source) { return QString::fromStdString(source); }

}  // namespace

// The setlist is copied into snapshot_ so the checker works on fixed data while the real setlists
// may change. songs_ fixes the progress range and the summary's total count.
SetlistCheckDialog::SetlistCheckDialog(const Setlist& setlist, QWidget* parent)
    : QDialog(parent), songs_(static_cast<int>(setlist.songs.size())), snapshot_(std::make_unique<Setlist>(setlist)) {
    setWindowTitle(QStringLiteral("Check setlist: %1").arg(QString::fromStdString(setlist.name)));
    // Its own style: the setlist panel it belongs to styles every widget
    // inside it (a rule without a selector), which would cut the column
    // headers in half here. A widget's own sheet wins over its parents'.
    setStyleSheet(QStringLiteral("* { margin: 0px; } "
                                 "QHeaderView::section { padding: 3px 6px; margin: 0px; font-weight: bold; }"));
    resize(760, 420);
    auto* layout = new QVBoxLayout(this);
    progress = new QProgressBar(this);
    progress->setRange(0, songs_);
    progress->setValue(0);
    layout->addWidget(progress);

    table = new QTableWidget(0, column_count, this);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("#"), QStringLiteral("Title"), QStringLiteral("Length"), QStringLiteral("Status"),
         QStringLiteral("Lyrics"), QStringLiteral("Chords")});
    table->verticalHeader()->hide();
    // Small enough to fit beside the song list on a small screen; the
    // table scrolls.
    table->setMinimumSize(240, 120);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setSectionResizeMode(col_title, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(col_status, QHeaderView::Stretch);
    layout->addWidget(table);
    // The position comes from the position column's key rather than the visual row, so it stays
    // right after the table has been sorted.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (const QTableWidgetItem* item = table->item(row, col_position))
            emit song_chosen(static_cast<int>(item->data(Qt::UserRole).toDouble()));
    });

    lbl_summary = new QLabel(this);
    layout->addWidget(lbl_summary);
    // Shows "0 of N songs checked" before any row arrives.
    update_summary();
}

void SetlistCheckDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placement happens only at the first show, and only while the widget to keep clear of still
    // exists (keep_visible_ is a QPointer).
    if (placed_ || !keep_visible_) return;
    placed_ = true;
    place_clear_of(keep_visible_);
}

void SetlistCheckDialog::place_clear_of(const QWidget* widget) {
    const QScreen* screen = widget->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QRect keep(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    // Each margin is the gap between the outer frame and the inner geometry on that side; for
    // example, a 30-pixel title bar gives a top margin of 30.
    QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    // Before the window system has framed the dialog its frame reads as
    // nothing; a title bar and borders are reckoned with all the same.
    if (frame.isNull()) frame = QMargins(8, 32, 8, 8);
    // The smallest inner size the dialog may take: the larger of its size hint and its set
    // minimum, plus 8 pixels each way.
    const QSize least = minimumSizeHint().expandedTo(minimumSize()) + QSize(8, 8);
    // The free strips of the screen around the widget; the roomiest one
    // that takes the dialog wins.
    const QRect strips[] = {
        QRect(QPoint(room.left(), room.top()), QPoint(room.right(), keep.top() - 1)),       // above
        QRect(QPoint(room.left(), keep.bottom() + 1), QPoint(room.right(), room.bottom())), // below
        QRect(QPoint(room.left(), room.top()), QPoint(keep.left() - 1, room.bottom())),     // left
        QRect(QPoint(keep.right() + 1, room.top()), QPoint(room.right(), room.bottom())),   // right
    };
    QRect best;
    // Each strip loses the frame margins and is skipped if the least size does not fit. A widget
    // touching the screen's top leaves an above strip of no height, which is skipped.
    for (const QRect& strip : strips) {
        const QRect inner = strip.marginsRemoved(frame);
        if (inner.width() < least.width() || inner.height() < least.height()) continue;
        if (!best.isValid() || inner.width() * inner.height() > best.width() * best.height()) best = inner;
    }
    if (!best.isValid()) return;  // no room anywhere: where the system puts it
    // The usual 760 by 420, shrunk to the strip but never below the least size. For example, a
    // right strip 1304 by 1040 inside gives 760 by 420, centred in it.
    const QSize size = QSize(760, 420).boundedTo(best.size()).expandedTo(least);
    resize(size);
    // move() places the frame; `best` is the inside.
    move(best.topLeft() + QPoint((best.width() - size.width()) / 2, (best.height() - size.height()) / 2) -
         QPoint(frame.left(), frame.top()));
}

SetlistCheckDialog::~SetlistCheckDialog() {
    // The checker reports to this object; it must be done before it goes.
    run_.waitForFinished();
}

// Nothing happens without a checker or while a run is going. An empty setlist finishes at once,
// with no thread started.
void SetlistCheckDialog::start(const SetlistChecker& checker) {
    if (!checker || run_.isRunning()) return;
    if (songs_ == 0) {
        finish();
        return;
    }
    const Setlist* setlist = snapshot_.get();
    // The lambda captures the snapshot, not the setlist passed at construction, which may change
    // or go away while the check runs.
    run_ = QtConcurrent::run([this, checker, setlist] {
        checker(*setlist, [this](const SetlistCheckRow& row) {
            // Each row is posted with this dialog as context, so add_row runs on the GUI thread in
            // the order the checker reported the rows.
            QMetaObject::invokeMethod(this, [this, row] { add_row(row); }, Qt::QueuedConnection);
        });
        // This is posted after the checker returns, so it arrives behind every row.
        QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
    });
}

QString SetlistCheckDialog::status_text(const SetlistCheckRow& row) {
    const QString detail = QString::fromStdString(row.detail);
    switch (row.status) {
        case SetlistCheckRow::Status::missing: return QStringLiteral("File missing");
        case SetlistCheckRow::Status::fails:
            return detail.isEmpty() ? QStringLiteral("Does not load") : QStringLiteral("Does not load: ") + detail;
        case SetlistCheckRow::Status::repaired: return QStringLiteral("Loads after repair (%1)").arg(detail);
        case SetlistCheckRow::Status::ok: break;
    }
    return QStringLiteral("OK");
}

// Missing and failing songs are both red, repaired songs orange, OK songs green.
QColor SetlistCheckDialog::status_colour(SetlistCheckRow::Status status) {
    switch (status) {
        case SetlistCheckRow::Status::missing:
        case SetlistCheckRow::Status::fails: return QColor(QStringLiteral("#e74c3c"));
        case SetlistCheckRow::Status::repaired: return QColor(QStringLiteral("#e67e22"));
        case SetlistCheckRow::Status::ok: break;
    }
    return QColor(QStringLiteral("#27ae60"));
}

void SetlistCheckDialog::add_row(const SetlistCheckRow& row) {
    rows_.push_back(row);
    progress->setValue(static_cast<int>(rows_.size()));

    // Sorting stays off until finish, so the row just inserted at the end is still at index r
    // while its cells are set.
    const int r = table->rowCount();
    table->insertRow(r);
    table->setItem(r, col_position, new KeyedItem(QString::number(row.position), row.position));
    auto* title = new QTableWidgetItem(QString::fromStdString(row.title));
    title->setToolTip(QString::fromStdString(row.path));
    table->setItem(r, col_title, title);
    table->setItem(r, col_length,
                   new KeyedItem(row.length ? QString::fromStdString(format_length(row.length)) : QStringLiteral("--:--"),
                                 row.length.value_or(-1.0)));
    // Worst status first; within one status, songs without lyrics before
    // those with, then the running order.
    const double status_key = static_cast<int>(row.status) * 2 + (row.lyrics ? 1 : 0) + row.position / 1e6;
    auto* status = new KeyedItem(status_text(row), status_key);
    status->setForeground(status_colour(row.status));
    status->setToolTip(status->text());
    table->setItem(r, col_status, status);
    table->setItem(r, col_lyrics, new QTableWidgetItem(row.lyrics ? QStringLiteral("yes") : QStringLiteral("no")));
    table->setItem(r, col_chords, new QTableWidgetItem(chords_text(row.chords)));
    update_summary();
}

void SetlistCheckDialog::finish() {
    done_ = true;
    // The bar is filled to the end even if fewer rows arrived than there are songs.
    progress->setValue(songs_);
    // Rows arrive in whatever order the checker reports them, so rows() is put back in running
    // order before check_finished is emitted.
    std::sort(rows_.begin(), rows_.end(),
              [](const SetlistCheckRow& a, const SetlistCheckRow& b) { return a.position < b.position; });
    // Sorting is turned on only now, ascending by status key, so the worst rows come first.
    table->setSortingEnabled(true);
    table->sortItems(col_status, Qt::AscendingOrder);
    update_summary();
    emit check_finished();
}

void SetlistCheckDialog::update_summary() {
    int missing = 0, fails = 0, repaired = 0, no_lyrics = 0;
    double total = 0;
    for (const SetlistCheckRow& r : rows_) {
        missing += r.status == SetlistCheckRow::Status::missing;
        fails += r.status == SetlistCheckRow::Status::fails;
        repaired += r.status == SetlistCheckRow::Status::repaired;
        no_lyrics += !r.lyrics;
        // A song with no known length adds nothing to the total.
        total += r.length.value_or(0.0);
    }
    QString text = QStringLiteral("%1 of %2 songs checked, total %3").arg(rows_.size()).arg(songs_)
                       .arg(QString::fromStdString(format_length(total)));
    if (missing) text += QStringLiteral(" · %1 missing").arg(missing);
    if (fails) text += QStringLiteral(" · %1 do not load").arg(fails);
    if (repaired) text += QStringLiteral(" · %1 repaired").arg(repaired);
    if (no_lyrics) text += QStringLiteral(" · %1 without lyrics").arg(no_lyrics);
    // Repaired songs still count as loading, and the phrase appears only once the check is done.
    if (done_ && !missing && !fails) text += QStringLiteral(" · every song loads");
    lbl_summary->setText(text);
}

}  // namespace tolvo

/*
 * Builds the setlist group's two columns, fills them from the caller's setlists vector and keeps
 * them in step with it and with the saved settings. The constructor lays out the widgets, copies
 * the three switch states from the settings, wires the commands and then draws through
 * _reload_setlists, which rebuilds the setlist list and hands the current row to _reload_songs.
 * Each song redraw queues the shown setlist's missing lengths on a LengthWorker created on first
 * need. The worker's callback starts two single-shot timers, so a burst of found lengths ends in
 * one redraw and one save. Switch changes are written into the settings and saved at once, and a
 * failed save is only logged.
 */
#include "gui/setlists/setlist_panel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <QVBoxLayout>

#include "core/logging.h"
#include "core/setlists.h"
#include "core/settings.h"
#include "core/tolvo_core.h"
#include "gui/setlists/length_worker.h"
#include "gui/setlists/song_list_widget.h"
#include "gui/widgets/toggle_switch.h"
#include "gui/window/user_dialogs.h"
#include "engine/midi_router.h"
#include "midi/song_length.h"
#include "gui/widgets/outside_text.h"

namespace tolvo {

namespace {

// The lists pad names and times into columns with leftJustified and rightJustified, so they need a
// fixed-pitch font; the TypeWriter hint lets Qt pick another monospaced face when Menlo is not
// installed.
QFont list_font() {
    QFont font(QStringLiteral("Menlo"));
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

// Called from switch slots, so an exception must not leave the slot; the in-memory settings keep
// the new value even when the write fails.
void save_settings_quietly() {
    try {
        save_settings(settings());
    } catch (const std::exception& e) {
        log_debug(std::string("[SETTINGS] Could not save settings: ") + e.what());
    }
}

QString length_text(std::optional<double> seconds) { return QString::fromStdString(format_length(seconds)); }

}  // namespace

// The router, the setlists vector and the dialogs are held by reference and must outlive the
// panel; every edit goes straight into the caller's vector.
SetlistPanel::SetlistPanel(MidiRouter& router, std::vector<Setlist>& setlists, UserDialogs& dialogs,
                           QWidget* parent)
    : QGroupBox(parent), file_path(setlists_path()), router_(router), setlists_(setlists), dialogs_(dialogs) {
    setStyleSheet(QStringLiteral("margin-top: 4px; margin-bottom: 4px;"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* inner = new QVBoxLayout(this);
    inner->setContentsMargins(4, 2, 4, 2);
    inner->setSpacing(4);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(6);
    columns->addWidget(build_setlist_column(), 1);
    columns->addWidget(build_song_column(), 2);
    inner->addLayout(columns);

    // The switches get their states before their toggled signals are connected below, so these
    // setChecked calls neither write the settings back nor save them; that is also why the
    // router's normalize state is set here by hand.
    const Settings& s = settings();
    auto_play_on_double_click = s.double_click_plays;
    toggle_auto_play->setChecked(s.double_click_plays);
    toggle_normalize->setChecked(s.normalize_volumes);
    toggle_continuous->setChecked(s.continuous_play);
    router_.set_normalize_enabled(s.normalize_volumes);
    connect(toggle_auto_play, &QCheckBox::toggled, this, &SetlistPanel::_on_toggle_auto_play_changed);
    connect(toggle_normalize, &QCheckBox::toggled, this, &SetlistPanel::_on_toggle_normalize_changed);
    connect(toggle_continuous, &QCheckBox::toggled, this, &SetlistPanel::_on_toggle_continuous_changed);
    connect_commands();
    // Focus on the panel means the song list: arrows pick a song, Enter
    // starts it.
    setFocusProxy(lst_songs);

    // The first draw comes last, after every widget exists and every signal is connected; it also
    // starts the length worker through _reload_songs.
    _reload_setlists();
}

SetlistPanel::~SetlistPanel() = default;

void SetlistPanel::connect_commands() {
    // While _reload_setlists rebuilds the list it blocks this signal and calls _reload_songs
    // itself once.
    connect(lst_setlists, &QListWidget::currentRowChanged, this, &SetlistPanel::_reload_songs);
    connect(btn_setlist_new, &QPushButton::clicked, this, &SetlistPanel::_add_setlist);
    // The lambda drops clicked's bool, so _delete_setlist runs with its default row of -1 instead
    // of taking the bool as a row number.
    connect(btn_setlist_delete, &QPushButton::clicked, this, [this] { _delete_setlist(); });
    connect(btn_add_song, &QPushButton::clicked, this, &SetlistPanel::_add_songs_via_dialog);
    connect(btn_remove_song, &QPushButton::clicked, this, &SetlistPanel::_remove_song);
    connect(lst_setlists, &QWidget::customContextMenuRequested, this, &SetlistPanel::_on_setlist_context_menu);
    connect(lst_songs, &QWidget::customContextMenuRequested, this, &SetlistPanel::_on_song_context_menu);
    // Drag events reach an item view through its viewport.
    lst_setlists->viewport()->installEventFilter(this);
    // Editing the set without the mouse, while the list has the focus.
    const auto on_songs = [this](const QKeySequence& key, auto run) {
        // Parented to the song list with Qt::WidgetShortcut, so Delete and Alt+arrows act only
        // while the song list has the focus and never reach other widgets.
        auto* shortcut = new QShortcut(key, lst_songs);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, run);
    };
    on_songs(QKeySequence(Qt::Key_Delete), [this] { _remove_song(); });
    on_songs(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { _move_selected_songs(-1); });
    on_songs(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { _move_selected_songs(1); });
}

QWidget* SetlistPanel::build_setlist_column() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    lbl_setlists_title = new QLabel(QStringLiteral("Setlists"), column);
    lst_setlists = new QListWidget(column);
    lst_setlists->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are reordered by dragging inside this list; the drags are seen through the viewport
    // filter installed in connect_commands.
    lst_setlists->setDragDropMode(QAbstractItemView::DragDrop);
    lst_setlists->setDefaultDropAction(Qt::MoveAction);
    lst_setlists->setDropIndicatorShown(true);
    lst_setlists->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lst_setlists->setFont(list_font());
    lst_setlists->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // With a custom policy the list emits customContextMenuRequested, which connect_commands
    // routes to the panel's menu builder.
    lst_setlists->setContextMenuPolicy(Qt::CustomContextMenu);

    btn_setlist_new = new QPushButton(QStringLiteral("New setlist"), column);
    btn_setlist_delete = new QPushButton(QStringLiteral("Delete setlist"), column);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btn_setlist_new);
    buttons->addWidget(btn_setlist_delete);

    layout->addWidget(lbl_setlists_title);
    layout->addWidget(lst_setlists, 1);
    layout->addLayout(buttons);
    return column;
}

QWidget* SetlistPanel::build_song_column() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    lbl_song_info_left = new QLabel(QStringLiteral("0 Songs"), column);
    lbl_song_info_left->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_song_info_center = new QLabel(QStringLiteral("-"), column);
    lbl_song_info_center->setAlignment(Qt::AlignCenter);
    show_outside_text(lbl_song_info_center);  // the setlist's name
    lbl_song_info_right = new QLabel(QStringLiteral("Total time: 00:00"), column);
    lbl_song_info_right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* header = new QHBoxLayout;
    header->addWidget(lbl_song_info_left, 1);
    header->addWidget(lbl_song_info_center, 1);
    header->addWidget(lbl_song_info_right, 1);

    // Stays hidden until the shown setlist has no songs; _update_song_header toggles it.
    lbl_drag_here = new QLabel(QStringLiteral("⬇️ Drag Files below to add to setlist ⬇️"), column);
    lbl_drag_here->setAlignment(Qt::AlignCenter);
    lbl_drag_here->setStyleSheet(QStringLiteral("color: #2e9afe; font-size: 15px; font-weight: bold;"));
    lbl_drag_here->setFixedHeight(28);
    lbl_drag_here->hide();

    lst_songs = new SongListWidget(column);
    lst_songs->setFont(list_font());
    lst_songs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    lst_songs->setContextMenuPolicy(Qt::CustomContextMenu);

    toggle_auto_play = new ToggleSwitch(column);
    toggle_normalize = new ToggleSwitch(column);
    toggle_continuous = new ToggleSwitch(column);
    btn_add_song = new QPushButton(QStringLiteral("Add"), column);
    btn_remove_song = new QPushButton(QStringLiteral("Remove"), column);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(12);
    bottom->addSpacing(12);
    // Each switch is paired with the text of a separate QLabel placed after it.
    const std::pair<ToggleSwitch*, const char*> switches[] = {{toggle_auto_play, AUTO_PLAY_BUTTON_TEXT},
                                                              {toggle_normalize, NORMALIZE_VOLUMES_BUTTON_TEXT},
                                                              {toggle_continuous, CONTINUOUS_PLAY_BUTTON_TEXT}};
    bool first = true;
    for (const auto& [toggle, text] : switches) {
        // Adds one pixel between switch groups, on top of the layout's spacing of 12; the first
        // group gets none.
        if (!first) bottom->addSpacing(1);
        first = false;
        bottom->addWidget(toggle);
        // Pulls each label towards its own switch rather than the next one.
        bottom->addSpacing(-4);
        bottom->addWidget(new QLabel(QString::fromUtf8(text), column));
    }
    // The stretch pushes Add and Remove to the right edge.
    bottom->addStretch(1);
    bottom->addWidget(btn_add_song);
    bottom->addWidget(btn_remove_song);

    layout->addLayout(header);
    layout->addWidget(lbl_drag_here);
    layout->addWidget(lst_songs, 1);
    layout->addLayout(bottom);
    return column;
}

// Returns null for -1 (no current row) and for any row past the end, e.g. row 3 of three setlists.
// The pointer is into the vector, so it must not be kept across an insertion.
const Setlist* SetlistPanel::setlist_at(int row) const {
    if (row < 0 || row >= static_cast<int>(setlists_.size())) return nullptr;
    return &setlists_[static_cast<std::size_t>(row)];
}

Setlist* SetlistPanel::setlist_at(int row) {
    if (row < 0 || row >= static_cast<int>(setlists_.size())) return nullptr;
    return &setlists_[static_cast<std::size_t>(row)];
}

// The widget's current row is checked against the vector, so a row the list shows but the vector
// lacks comes back as -1.
int SetlistPanel::selected_setlist_row() const {
    const int row = lst_setlists->currentRow();
    return setlist_at(row) ? row : -1;
}

// selectedRows follows the order of selection, so the rows are sorted: picking row 5 and then row
// 2 gives {2, 5}.
std::vector<int> SetlistPanel::selected_song_rows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : lst_songs->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void SetlistPanel::select_setlist_row(int row) {
    if (!setlist_at(row)) return;
    // The explicit reload below draws the songs even when the row was already current and no
    // signal fires; when it did fire, the second draw sees the same setlist and keeps the
    // selection.
    lst_setlists->setCurrentRow(row);  // reloads the songs when the row changes
    _reload_songs(row);
}

// False before the worker exists, since the timer is only created with it.
bool SetlistPanel::length_save_pending() const { return length_save_timer_ && length_save_timer_->isActive(); }

bool SetlistPanel::save() {
    // Whatever the worker found is in this write too.
    if (length_save_timer_) length_save_timer_->stop();
    // A failure is told by the window's save notice, once per run of
    // failures; the setlists stay in memory for the next save.
    return save_setlists(setlists_, file_path);
}

void SetlistPanel::save_and_redraw() {
    save();
    emit setlists_edited();
    _reload_setlists();
}

// The worker and both timers are made together on the first call, so length_save_timer_ and
// length_redraw_timer_ are non-null whenever length_worker_ is.
LengthWorker& SetlistPanel::_ensure_length_worker() {
    if (!length_worker_) {
        length_worker_ = std::make_unique<LengthWorker>(setlists_, this);
        length_save_timer_ = new QTimer(this);
        length_save_timer_->setSingleShot(true);
        length_save_timer_->setInterval(LENGTH_SAVE_DELAY_MS);
        connect(length_save_timer_, &QTimer::timeout, this, [this] { save(); });
        length_redraw_timer_ = new QTimer(this);
        length_redraw_timer_->setSingleShot(true);
        length_redraw_timer_->setInterval(LENGTH_REDRAW_DELAY_MS);
        connect(length_redraw_timer_, &QTimer::timeout, this, &SetlistPanel::_reload_setlists);
        // A timer is started only when idle, so later lengths do not push its deadline back: under
        // a steady stream the list still redraws every 100 ms and saves at most 1000 ms after the
        // first length.
        length_worker_->on_applied = [this] {
            if (!length_redraw_timer_->isActive()) length_redraw_timer_->start();
            if (!length_save_timer_->isActive()) length_save_timer_->start();
        };
        // Started only after on_applied is set, so no found length goes unhandled.
        length_worker_->start();
    }
    return *length_worker_;
}

void SetlistPanel::_enqueue_missing_lengths_for_setlist(int index) {
    _ensure_length_worker().enqueue_missing_lengths(index);
}

// Only songs with a positive stored length count, each at its fixed tempo. Lengths 180, missing
// and 0 give a total of 180 here and 2 from _count_unknown_lengths.
double SetlistPanel::_calc_total_length(int row) const {
    double total = 0.0;
    if (const Setlist* s = setlist_at(row))
        for (const SetlistSong& song : s->songs)
            if (song.length && *song.length > 0) total += *length_at_fixed_tempo(song);
    return total;
}

// The exact complement of the sum's test, so each song is counted in exactly one of the two; a NaN
// length also fails !(x > 0) and counts as unknown.
int SetlistPanel::_count_unknown_lengths(int row) const {
    int unknown = 0;
    if (const Setlist* s = setlist_at(row))
        for (const SetlistSong& song : s->songs)
            if (!song.length || !(*song.length > 0)) ++unknown;
    return unknown;
}

void SetlistPanel::_reload_setlists() {
    // This full redraw already shows every applied length, so a pending delayed redraw would only
    // repeat it.
    if (length_redraw_timer_) length_redraw_timer_->stop();
    // Read before clear(), which resets the current row.
    int row = lst_setlists->currentRow();
    {
        // Blocks currentRowChanged while clearing and refilling, so no intermediate row triggers a
        // song redraw; the songs are drawn once after the block ends.
        const QSignalBlocker block(lst_setlists);
        lst_setlists->clear();
        for (int i = 0; i < static_cast<int>(setlists_.size()); ++i) {
            // The name padded to 20 characters, two spaces, then the total padded on the left to 6
            // so the times line up in the fixed-pitch font.
            QString text = QString::fromStdString(setlists_[static_cast<std::size_t>(i)].name).leftJustified(20) +
                           QStringLiteral("  ") + length_text(_calc_total_length(i)).rightJustified(6);
            const int unknown = _count_unknown_lengths(i);
            // With two songs lacking a length the line ends in " (+2?)".
            if (unknown > 0) text += QStringLiteral(" (+%1?)").arg(unknown);
            auto* item = new QListWidgetItem(text, lst_setlists);
            // The bare name is kept apart from the padded display text with its times.
            item->setData(Qt::UserRole, QString::fromStdString(setlists_[static_cast<std::size_t>(i)].name));
        }
        if (!setlists_.empty()) {
            // A row that no longer exists falls back to the first setlist, e.g. row 4 after one of
            // four setlists was deleted.
            if (row < 0 || row >= static_cast<int>(setlists_.size())) row = 0;
            lst_setlists->setCurrentRow(row);
        } else {
            // With no setlists, -1 makes _reload_songs clear the songs and reset the header.
            row = -1;
        }
    }
    _reload_songs(row);
}

void SetlistPanel::_reload_songs(int row) {
    // A redraw of the same setlist (a length came in, a transpose was set)
    // must not take the highlight off the song the performer is at.
    const bool same_setlist = lst_songs->property("tolvo_row").toInt() == row && row >= 0;
    // The tolvo_row property records which setlist row the song list last showed; an unset
    // property reads as 0, so a first draw of row 0 counts as the same setlist, with nothing to
    // keep.
    const std::vector<int> keep = same_setlist ? selected_song_rows() : std::vector<int>{};
    const int keep_current = same_setlist ? lst_songs->currentRow() : -1;
    const int keep_scroll = lst_songs->verticalScrollBar()->value();
    lst_songs->setProperty("tolvo_row", row);

    // Keeps clear() and the restored selection from emitting the list's selection and current-item
    // signals.
    const QSignalBlocker block(lst_songs);
    lst_songs->clear();
    _update_song_header(row);
    const Setlist* setlist = setlist_at(row);
    // Without a setlist the list stays empty and no lengths are queued.
    if (!setlist) return;
    int position = 0;
    for (const SetlistSong& song : setlist->songs) {
        // Positions are 1-based, as the performer counts.
        ++position;
        // A stored 0 is no length: shown as unknown like a missing one.
        // Shown at the entry's fixed tempo: what the set will take.
        const QString length = song.length && *song.length > 0 ? length_text(length_at_fixed_tempo(song))
                                                               : QStringLiteral("--:--");
        QString mark;
        // +2 is shown as "[+2] " and -3 as "[-3] "; a stored 0 is shown as "[0] ".
        if (song.transpose) {
            mark = *song.transpose > 0 ? QStringLiteral("[+%1] ").arg(*song.transpose)
                                       : QStringLiteral("[%1] ").arg(*song.transpose);
        }
        // A fixed tempo of 90 adds "[90%] " after any transpose mark.
        if (song.tempo) mark += QStringLiteral("[%1%] ").arg(*song.tempo);
        // The position is padded on the left to three characters and the length to five, so the
        // titles start in one column.
        const QString text = QStringLiteral("%1").arg(position, 3) + QStringLiteral("  ") + length.rightJustified(5) +
                             QStringLiteral("  ") + mark + QString::fromStdString(song.title);
        auto* item = new QListWidgetItem(text, lst_songs);
        const QString path = QString::fromStdString(song.path);
        item->setData(Qt::UserRole, path);
        if (!song.load_error.empty()) {
            // Marked by a load that failed: why, where the performer looks.
            item->setToolTip(path + QStringLiteral("\n") + QString::fromStdString(song.load_error));
            item->setForeground(QColor(QStringLiteral("#ff5555")));
        } else {
            item->setToolTip(path);
            // Checked at each redraw, so a file moved or deleted on disk turns red at the next
            // redraw.
            if (!QFileInfo::exists(path)) item->setForeground(QColor(QStringLiteral("#ff5555")));
        }
    }
    if (same_setlist) {
        if (keep_current >= 0 && keep_current < lst_songs->count())
            lst_songs->setCurrentRow(keep_current, QItemSelectionModel::NoUpdate);
        // Rows past the new end are dropped, e.g. after songs were removed at the bottom.
        for (int r : keep)
            if (r < lst_songs->count()) lst_songs->item(r)->setSelected(true);
        lst_songs->verticalScrollBar()->setValue(keep_scroll);
    }
    // Runs on every draw of a setlist; the worker is created here the first time.
    _enqueue_missing_lengths_for_setlist(row);
}

void SetlistPanel::_update_song_header(int row) {
    const Setlist* setlist = setlist_at(row);
    if (!setlist) {
        lbl_drag_here->hide();
        lbl_song_info_left->setText(QStringLiteral("0 Songs"));
        lbl_song_info_center->setText(QStringLiteral("-"));
        lbl_song_info_right->setText(QStringLiteral("Total time: 00:00"));
        return;
    }
    const int count = static_cast<int>(setlist->songs.size());
    // Gives "1 Song" and "3 Songs"; an empty setlist reads "0 Songs".
    lbl_song_info_left->setText(QStringLiteral("%1 Song%2").arg(count).arg(count == 1 ? "" : "s"));
    lbl_drag_here->setVisible(count == 0);
    lbl_song_info_center->setText(QString::fromStdString(setlist->name));
    const QString total = length_text(_calc_total_length(row));
    // An empty formatted total is shown as 00:00.
    QString right = QStringLiteral("Total time: ") + (total.isEmpty() ? QStringLiteral("00:00") : total);
    const int unknown = _count_unknown_lengths(row);
    if (unknown > 0) right += QStringLiteral(" (+%1 unknown)").arg(unknown);
    lbl_song_info_right->setText(right);
}

void SetlistPanel::_on_toggle_auto_play_changed(bool checked) {
    // Keeps the panel's own copy in step, besides the stored setting.
    auto_play_on_double_click = checked;
    settings().double_click_plays = checked;
    save_settings_quietly();
}

void SetlistPanel::_on_toggle_normalize_changed(bool checked) {
    // The router takes the new state at once, before the settings are saved.
    router_.set_normalize_enabled(checked);
    settings().normalize_volumes = checked;
    save_settings_quietly();
}

void SetlistPanel::_on_toggle_continuous_changed(bool checked) {
    // Only the stored setting changes here; the panel keeps no copy of it.
    settings().continuous_play = checked;
    save_settings_quietly();
}

}  // namespace tolvo

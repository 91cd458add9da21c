/*
 * Builds the setlist group as two columns. The left column holds the setlists with New and Delete
 * buttons; the right holds the selected setlist's songs under a three-part header, plus a drag
 * hint, three preference switches and Add and Remove buttons. The panel reads a setlist vector
 * that it holds by reference and never changes. _reload_setlists redraws the setlist list, keeps
 * the selection where it can, then calls _reload_songs, which rebuilds the song rows and the
 * header for that row. The switches start from the saved settings, and each change is written back
 * and saved.
 */
#include "gui/setlist_panel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/logging.h"
#include "core/setlists.h"
#include "core/settings.h"
#include "core/tolvo_core.h"
#include "gui/song_list_widget.h"
#include "gui/toggle_switch.h"
#include "engine/midi_router.h"
#include "midi/song_length.h"

namespace tolvo {

namespace {

// Uses a monospaced face, falling back to any typewriter font, so the padded columns built in
// _reload_setlists and _reload_songs line up.
QFont list_font() {
    QFont font(QStringLiteral("Menlo"));
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

// Called from the switch slots. A failed save is only logged, so a click never throws out of a Qt
// slot, and the in-memory setting keeps its new value.
void save_settings_quietly() {
    try {
        save_settings(settings());
    } catch (const std::exception& e) {
        log_debug(std::string("[SETTINGS] Could not save settings: ") + e.what());
    }
}

QString length_text(std::optional<double> seconds) { return QString::fromStdString(format_length(seconds)); }

}  // namespace

SetlistPanel::SetlistPanel(MidiRouter& router, const std::vector<Setlist>& setlists, QWidget* parent)
    : QGroupBox(parent), router_(router), setlists_(setlists) {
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

    const Settings& s = settings();
    // The switches are set before their signals are connected, so restoring them saves nothing.
    // For the same reason, the router's normalize state is set directly here.
    auto_play_on_double_click = s.double_click_plays;
    toggle_auto_play->setChecked(s.double_click_plays);
    toggle_normalize->setChecked(s.normalize_volumes);
    toggle_continuous->setChecked(s.continuous_play);
    router_.set_normalize_enabled(s.normalize_volumes);
    connect(toggle_auto_play, &QCheckBox::toggled, this, &SetlistPanel::_on_toggle_auto_play_changed);
    connect(toggle_normalize, &QCheckBox::toggled, this, &SetlistPanel::_on_toggle_normalize_changed);
    connect(toggle_continuous, &QCheckBox::toggled, this, &SetlistPanel::_on_toggle_continuous_changed);

    // Editing and playing setlists comes with the setlist flow; until then
    // these controls show the setlists but do nothing.
    for (QWidget* w : std::initializer_list<QWidget*>{lst_setlists, lst_songs, btn_setlist_new, btn_setlist_delete,
                                                      btn_add_song, btn_remove_song})
        w->setEnabled(false);

    // Fills both lists once from the setlists held by reference, so that vector must outlive this
    // panel.
    _reload_setlists();
}

QWidget* SetlistPanel::build_setlist_column() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    lbl_setlists_title = new QLabel(QStringLiteral("Setlists"), column);
    lst_setlists = new QListWidget(column);
    lst_setlists->setSelectionMode(QAbstractItemView::SingleSelection);
    // Drag and drop within the list moves rows by default and shows where they would land.
    lst_setlists->setDragDropMode(QAbstractItemView::DragDrop);
    lst_setlists->setDefaultDropAction(Qt::MoveAction);
    lst_setlists->setDropIndicatorShown(true);
    lst_setlists->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lst_setlists->setFont(list_font());
    lst_setlists->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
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
    lbl_song_info_right = new QLabel(QStringLiteral("Total time: 00:00"), column);
    lbl_song_info_right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* header = new QHBoxLayout;
    header->addWidget(lbl_song_info_left, 1);
    header->addWidget(lbl_song_info_center, 1);
    header->addWidget(lbl_song_info_right, 1);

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
    // Each switch is paired with its own caption; the captions are UTF-8 constants.
    const std::pair<ToggleSwitch*, const char*> switches[] = {{toggle_auto_play, AUTO_PLAY_BUTTON_TEXT},
                                                              {toggle_normalize, NORMALIZE_VOLUMES_BUTTON_TEXT},
                                                              {toggle_continuous, CONTINUOUS_PLAY_BUTTON_TEXT}};
    bool first = true;
    for (const auto& [toggle, text] : switches) {
        // Every switch after the first gets 1 px on top of the layout's 12 px spacing.
        if (!first) bottom->addSpacing(1);
        first = false;
        bottom->addWidget(toggle);
        // Pulls each label towards its own switch rather than the next one.
        bottom->addSpacing(-4);
        bottom->addWidget(new QLabel(QString::fromUtf8(text), column));
    }
    bottom->addStretch(1);
    bottom->addWidget(btn_add_song);
    bottom->addWidget(btn_remove_song);

    layout->addLayout(header);
    layout->addWidget(lbl_drag_here);
    layout->addWidget(lst_songs, 1);
    layout->addLayout(bottom);
    return column;
}

const Setlist* SetlistPanel::setlist_at(int row) const {
    // Any row outside the vector, including -1 for no selection, gives nullptr, and every caller
    // treats that as no setlist.
    if (row < 0 || row >= static_cast<int>(setlists_.size())) return nullptr;
    return &setlists_[static_cast<std::size_t>(row)];
}

double SetlistPanel::_calc_total_length(int row) const {
    double total = 0.0;
    // Only known positive lengths are added: songs of 180 s, unknown and 0 s give a total of 180.
    if (const Setlist* s = setlist_at(row))
        for (const SetlistSong& song : s->songs)
            if (song.length && *song.length > 0) total += *song.length;
    return total;
}

int SetlistPanel::_count_unknown_lengths(int row) const {
    int unknown = 0;
    // Only songs with no length at all are counted here, so a stored length of zero counts neither
    // here nor in the total.
    if (const Setlist* s = setlist_at(row))
        for (const SetlistSong& song : s->songs)
            if (!song.length) ++unknown;
    return unknown;
}

void SetlistPanel::_reload_setlists() {
    // The current row is read before clear() resets the list, so the same setlist stays selected
    // after a redraw.
    int row = lst_setlists->currentRow();
    {
        // Blocks the list's signals so that clearing and refilling it does not report selection
        // changes partway through the rebuild.
        const QSignalBlocker block(lst_setlists);
        lst_setlists->clear();
        for (int i = 0; i < static_cast<int>(setlists_.size()); ++i) {
            // Each row is the name padded to 20 characters, two spaces, then the total length
            // right-aligned in 6. A setlist with two songs of unknown length ends in " (+2?)".
            // Longer names are not cut, so they push the columns to the right.
            QString text = QString::fromStdString(setlists_[static_cast<std::size_t>(i)].name).leftJustified(20) +
                           QStringLiteral("  ") + length_text(_calc_total_length(i)).rightJustified(6);
            const int unknown = _count_unknown_lengths(i);
            if (unknown > 0) text += QStringLiteral(" (+%1?)").arg(unknown);
            auto* item = new QListWidgetItem(text, lst_setlists);
            // The plain name is stored in UserRole, separate from the padded display text.
            item->setData(Qt::UserRole, QString::fromStdString(setlists_[static_cast<std::size_t>(i)].name));
        }
        if (!setlists_.empty()) {
            // If the remembered row no longer exists, the first setlist is selected instead. With
            // no setlists the row becomes -1, and the song column shows its empty state.
            if (row < 0 || row >= static_cast<int>(setlists_.size())) row = 0;
            lst_setlists->setCurrentRow(row);
        } else {
            row = -1;
        }
    }
    // Runs after the blocker has gone out of scope, using the row that is actually selected.
    _reload_songs(row);
}

void SetlistPanel::_reload_songs(int row) {
    lst_songs->clear();
    _update_song_header(row);
    const Setlist* setlist = setlist_at(row);
    if (!setlist) return;
    int position = 0;
    for (const SetlistSong& song : setlist->songs) {
        ++position;
        const QString length = song.length ? length_text(song.length) : QStringLiteral("--:--");
        QString mark;
        // A stored offset is shown before the title: 2 gives "[+2] ", -3 gives "[-3] " and 0 gives
        // "[0] ".
        if (song.transpose) {
            mark = *song.transpose > 0 ? QStringLiteral("[+%1] ").arg(*song.transpose)
                                       : QStringLiteral("[%1] ").arg(*song.transpose);
        }
        // The position is right-aligned in 3 characters and the length in 5, so the columns stay
        // aligned up to 999 songs.
        const QString text = QStringLiteral("%1").arg(position, 3) + QStringLiteral("  ") + length.rightJustified(5) +
                             QStringLiteral("  ") + mark + QString::fromStdString(song.title);
        auto* item = new QListWidgetItem(text, lst_songs);
        const QString path = QString::fromStdString(song.path);
        item->setData(Qt::UserRole, path);
        item->setToolTip(path);
        // Songs whose file does not exist at the stored path are drawn red. The path also serves
        // as the tooltip and the UserRole data.
        if (!QFileInfo::exists(path)) item->setForeground(QColor(QStringLiteral("#ff5555")));
    }
}

void SetlistPanel::_update_song_header(int row) {
    const Setlist* setlist = setlist_at(row);
    // With no setlist, only the header texts are reset; the drag hint keeps whatever visibility it
    // had.
    if (!setlist) {
        lbl_song_info_left->setText(QStringLiteral("0 Songs"));
        lbl_song_info_center->setText(QStringLiteral("-"));
        lbl_song_info_right->setText(QStringLiteral("Total time: 00:00"));
        return;
    }
    const int count = static_cast<int>(setlist->songs.size());
    // One song reads "1 Song"; any other count takes the plural, including "0 Songs".
    lbl_song_info_left->setText(QStringLiteral("%1 Song%2").arg(count).arg(count == 1 ? "" : "s"));
    lbl_drag_here->setVisible(count == 0);
    lbl_song_info_center->setText(QString::fromStdString(setlist->name));
    const QString total = length_text(_calc_total_length(row));
    // If the formatter returns an empty text, "00:00" is shown instead. Two songs of unknown
    // length then append " (+2 unknown)".
    QString right = QStringLiteral("Total time: ") + (total.isEmpty() ? QStringLiteral("00:00") : total);
    const int unknown = _count_unknown_lengths(row);
    if (unknown > 0) right += QStringLiteral(" (+%1 unknown)").arg(unknown);
    lbl_song_info_right->setText(right);
}

void SetlistPanel::_on_toggle_auto_play_changed(bool checked) {
    // Keeps the panel's public copy current for the window, then stores the preference.
    auto_play_on_double_click = checked;
    settings().double_click_plays = checked;
    save_settings_quietly();
}

void SetlistPanel::_on_toggle_normalize_changed(bool checked) {
    // Normalize takes effect on the router at once; the other two switches only store their
    // preference.
    router_.set_normalize_enabled(checked);
    settings().normalize_volumes = checked;
    save_settings_quietly();
}

void SetlistPanel::_on_toggle_continuous_changed(bool checked) {
    settings().continuous_play = checked;
    save_settings_quietly();
}

}  // namespace tolvo

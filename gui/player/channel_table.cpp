/*
 * Shows one row per MIDI channel with a clickable mode icon and the router's program, family,
 * volume and expression, tinted by recent activity. Each channel's mode lives in channel_mode; a
 * click cycles it, stores only the always-off part in the settings, and tells the router whether
 * the channel is on through _apply_channel_cell. refresh reads router_.channel_state on every call
 * and rewrites only cells whose text or background differs. _reset_channel_active_ui turns
 * song-only mutes back on.
 */
#include "gui/player/channel_table.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <string>

#include "core/families.h"
#include "core/logging.h"
#include "core/settings.h"
#include "gui/window/window_style.h"
#include "engine/midi_router.h"

namespace tolvo {

namespace {

constexpr int COLUMNS = 6;
constexpr int COL_ACTIVE = 0;
constexpr int COL_CHANNEL = 1;
constexpr int COL_VOLUME = 2;
constexpr int COL_EXPRESSION = 3;
constexpr int COL_PROGRAM = 4;
constexpr int COL_FAMILY = 5;
constexpr int DRUM_CHANNEL = 9;
const QColor ACTIVE_COLOUR(0x00, 0x9E, 0xFF);

// A value not yet known shows as "-", so a silent channel reads "- → -" in the volume column.
QString value_or_dash(const std::optional<int>& v) { return v ? QString::number(*v) : QStringLiteral("-"); }

// On is a filled disc, off for this song a ring with a centre dot, any other mode a ring crossed
// by a diagonal stroke, all on a transparent square.
QPixmap draw_icon(int mode) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (mode == ChannelTable::on) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(QStringLiteral("#2ecc71")));
        p.drawEllipse(2, 2, 12, 12);
        return pixmap;
    }
    const QColor colour(mode == ChannelTable::off_this_song ? QStringLiteral("#f1c40f") : QStringLiteral("#e74c3c"));
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(3, 3, 10, 10);
    if (mode == ChannelTable::off_this_song) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(7, 7, 2, 2);
    } else {
        p.drawLine(5, 11, 11, 5);
    }
    return pixmap;
}

// Any mode other than on or off_this_song folds to 2, which keeps icon indexing in range and lets
// the click cycle recover from a stray value.
int normalised_mode(int mode) { return mode == ChannelTable::on || mode == ChannelTable::off_this_song ? mode : 2; }

}  // namespace

ChannelTable::ChannelTable(MidiRouter& router, QWidget* parent) : QTableWidget(CHANNELS, COLUMNS, parent), router_(router) {
    const std::array<bool, 16>& always_off = settings().channel_always_off;
    // Channels stored as always off start muted; song-only mutes are never stored, so every other
    // channel starts on.
    for (int ch = 0; ch < CHANNELS; ++ch) channel_mode[ch] = always_off[static_cast<std::size_t>(ch)] ? off_always : on;

    setHorizontalHeaderLabels({QStringLiteral("Active"), QStringLiteral("CH"),
                               QStringLiteral("CC7 Volume (input → output)"), QStringLiteral("CC11 Expression"),
                               QStringLiteral("Program"), QStringLiteral("Family")});
    setShowGrid(true);
    setAlternatingRowColors(true);
    make_display_only(this);

    QFont small = QApplication::font();
    const int base = small.pointSize() > 0 ? small.pointSize() : 13;
    // One step below the application font and never under 10: base 13 gives max(12, 12) - 2 = 10,
    // base 16 gives 15 - 2 = 13; a pixel-sized font reports no point size and falls back to 13.
    small.setPointSize(std::max(base - 1, 12) - 2);
    setFont(small);
    setStyleSheet(QStringLiteral("QTableWidget::item { padding-top: 0px; padding-bottom: 0px; }"));

    verticalHeader()->setMinimumSectionSize(ROW_HEIGHT);
    verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumHeight(18);
    horizontalHeader()->setSectionResizeMode(COL_ACTIVE, QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(COL_CHANNEL, QHeaderView::Fixed);
    setColumnWidth(COL_ACTIVE, 52);
    setColumnWidth(COL_CHANNEL, 48);
    for (int c = COL_VOLUME; c < COLUMNS; ++c) horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);

    for (int row = 0; row < CHANNELS; ++row) {
        auto* active = new QTableWidgetItem;
        active->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, COL_ACTIVE, active);
        auto* number = new QTableWidgetItem(QString::number(row + 1));
        number->setFlags(Qt::ItemIsEnabled);
        setItem(row, COL_CHANNEL, number);
        // This also sends each channel's starting state to the router, so channels stored as
        // always off are silent from the start.
        _apply_channel_cell(row);
    }
    const int header = std::max(18, horizontalHeader()->sizeHint().height());
    // Header plus every row at ROW_HEIGHT and a small frame margin, so all channels show without
    // scrolling.
    setFixedHeight(header + CHANNELS * ROW_HEIGHT + 4);

    connect(this, &QTableWidget::cellClicked, this, &ChannelTable::_on_channel_cell_clicked);
}

QIcon ChannelTable::_make_channel_icon(int mode) {
    // Three fixed pictures; drawn once, not on every click.
    static const std::array<QIcon, 3> icons{QIcon(draw_icon(on)), QIcon(draw_icon(off_this_song)),
                                            QIcon(draw_icon(off_always))};
    return icons[static_cast<std::size_t>(normalised_mode(mode))];
}

QString ChannelTable::mode_tooltip(int mode) {
    switch (normalised_mode(mode)) {
        case on: return QStringLiteral("Channel ON");
        case off_this_song: return QStringLiteral("Channel OFF (this song only)");
        default: return QStringLiteral("Channel OFF (always)");
    }
}

void ChannelTable::_apply_channel_cell(int row) {
    if (row < 0 || row >= CHANNELS) return;
    QTableWidgetItem* cell = item(row, COL_ACTIVE);
    if (!cell) return;
    const int mode = channel_mode[static_cast<std::size_t>(row)];
    cell->setIcon(_make_channel_icon(mode));
    cell->setText(QString());
    cell->setToolTip(mode_tooltip(mode));
    // Only on counts as active; both off modes mute the channel in the router.
    const bool is_active = mode == on;
    try {
        router_.set_channel_active(row, is_active);
    } catch (const std::exception& e) {
        log_debug("[GUI] set_channel_active(" + std::to_string(row) + ", " + (is_active ? "true" : "false") +
                  ") failed: " + e.what());
    }
}

void ChannelTable::_on_channel_cell_clicked(int row, int column) {
    if (column != COL_ACTIVE || row < 0 || row >= CHANNELS) return;
    int& mode = channel_mode[static_cast<std::size_t>(row)];
    // The normalised mode goes up by one and wraps after 2, so three clicks bring a cell back to
    // where it started.
    mode = (normalised_mode(mode) + 1) % 3;

    Settings& s = settings();
    // A song-only mute is written as false, so only the always-off state survives a restart.
    s.channel_always_off[static_cast<std::size_t>(row)] = mode == off_always;
    try {
        save_settings(s);
    } catch (const std::exception&) {
        // The mute itself matters on stage; a settings file that cannot be
        // written must not undo it.
    }
    _apply_channel_cell(row);
}

void ChannelTable::_reset_channel_active_ui() {
    for (int& mode : channel_mode)
        if (mode == off_this_song) mode = on;
    for (int row = 0; row < CHANNELS; ++row) _apply_channel_cell(row);
}

QTableWidgetItem* ChannelTable::_ensure_item(int row, int column) {
    QTableWidgetItem* cell = item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        // Cells made here are enabled but not selectable, like the channel number column.
        cell->setFlags(Qt::ItemIsEnabled);
        setItem(row, column, cell);
    }
    return cell;
}

void ChannelTable::set_text(int row, int column, const QString& text) {
    QTableWidgetItem* cell = _ensure_item(row, column);
    // Unchanged texts are left alone: setting one repaints the cell, and
    // most cells do not change between two refreshes.
    if (cell->text() != text) cell->setText(text);
}

QColor ChannelTable::activity_colour(std::optional<double> last_activity, double now, const QColor& idle) {
    if (!last_activity) return idle;
    const double age = now - *last_activity;
    // A future timestamp shows the full activity colour; at FADE_SECONDS or older the cell is idle
    // again.
    if (age < 0.0 || age >= FADE_SECONDS) return age < 0.0 ? ACTIVE_COLOUR : idle;
    const double t = age / FADE_SECONDS;
    // A linear blend truncated to int: at t = 0.25, an active red of 0 and an idle red of 255 give
    // 0 * 0.75 + 255 * 0.25 = 63.75, so 63.
    auto mix = [t](int active, int rest) { return static_cast<int>(active * (1.0 - t) + rest * t); };
    return QColor(mix(ACTIVE_COLOUR.red(), idle.red()), mix(ACTIVE_COLOUR.green(), idle.green()),
                  mix(ACTIVE_COLOUR.blue(), idle.blue()));
}

void ChannelTable::refresh(double now, const QColor& idle) {
    for (int ch = 0; ch < CHANNELS; ++ch) {
        const ChannelRecord& rec = router_.channel_state[static_cast<std::size_t>(ch)];

        // Programs show 1-based, so program 0 reads "1" and its name; channel index 9, shown as CH
        // 10, uses drum kit names instead of instrument names.
        if (!rec.program) {
            set_text(ch, COL_PROGRAM, QStringLiteral("-"));
        } else if (ch == DRUM_CHANNEL) {
            const int p = *rec.program;
            // Kit numbers past the General MIDI kit list have no name; the
            // number alone still tells the performer which kit was asked for.
            const bool named = p >= 0 && p < static_cast<int>(GM_DRUMSET_NAMES.size());
            set_text(ch, COL_PROGRAM,
                     named ? QString::number(p + 1) + QLatin1Char(' ') +
                                 QString::fromUtf8(GM_DRUMSET_NAMES[static_cast<std::size_t>(p)])
                           : QString::number(p + 1));
        } else {
            set_text(ch, COL_PROGRAM,
                     QString::number(*rec.program + 1) + QLatin1Char(' ') +
                         QString::fromStdString(gm_name_for_pc(*rec.program)));
        }

        // A family outside FAMILY_NAMES shows "-" instead of reading past the array.
        const bool has_family = rec.family && *rec.family >= 0 && *rec.family < static_cast<int>(FAMILY_NAMES.size());
        set_text(ch, COL_FAMILY,
                 has_family ? QString::fromUtf8(FAMILY_NAMES[static_cast<std::size_t>(*rec.family)]) : QStringLiteral("-"));
        set_text(ch, COL_VOLUME, value_or_dash(rec.volume) + QStringLiteral(" → ") + value_or_dash(rec.volume_adjusted));
        set_text(ch, COL_EXPRESSION, value_or_dash(rec.expression));

        const QColor colour = activity_colour(rec.last_activity, now, idle);
        for (int c = 0; c < COLUMNS; ++c) {
            QTableWidgetItem* cell = _ensure_item(ch, c);
            // Set only when the colour or the solid fill differs, sparing a repaint of unchanged
            // cells on every refresh.
            if (cell->background().color() != colour || cell->background().style() != Qt::SolidPattern)
                cell->setBackground(colour);
        }
    }
}

}  // namespace tolvo

#pragma once
// The 16-row channel table: per MIDI channel the mute mode (a click on the
// first cell cycles on -> off for this song -> off always), the channel
// number, the incoming and outgoing CC7, CC11, program and family, and a row
// that flashes blue when the channel plays and fades back over 3 seconds.
//
// The router owns the mixing state; this table shows it and sets the
// channels' active flags. Thread: GUI thread only.

#include <QColor>
#include <QIcon>
#include <QTableWidget>
#include <array>
#include <optional>

namespace tolvo {

class MidiRouter;

class ChannelTable : public QTableWidget {
    Q_OBJECT

public:
    static constexpr int CHANNELS = 16;
    static constexpr int ROW_HEIGHT = 12;
    static constexpr double FADE_SECONDS = 3.0;

    enum Mode { on = 0, off_this_song = 1, off_always = 2 };

    // Starts every channel in the mode the settings' channel_always_off
    // gives and tells the router each channel's active state.
    ChannelTable(MidiRouter& router, QWidget* parent = nullptr);

    std::array<int, CHANNELS> channel_mode{};

    static QIcon _make_channel_icon(int mode);
    static QString mode_tooltip(int mode);

    void _apply_channel_cell(int row);
    void _on_channel_cell_clicked(int row, int column);
    // After a song load: the per-song mutes end, "always" stays.
    void _reset_channel_active_ui();

    // The table's share of the display refresh: texts and row colours from
    // the router's channel state at monotonic time `now`.
    void refresh(double now, const QColor& idle);

    QTableWidgetItem* _ensure_item(int row, int column);

    // The row colour of a channel last active at `last_activity`.
    static QColor activity_colour(std::optional<double> last_activity, double now, const QColor& idle);

private:
    void set_text(int row, int column, const QString& text);

    MidiRouter& router_;
};

}  // namespace tolvo

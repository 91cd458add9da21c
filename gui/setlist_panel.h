#pragma once
// The setlist group: the list of setlists, the songs of the selected one with
// a header line, the editing buttons and the three switches under the songs.
//
// For now the panel shows the setlists but does not edit or play them: the
// lists and the editing buttons are disabled rather than pretending to work.
// The three switches work; they store playback preferences (Normalize also
// acts on the router at once).
//
// Thread: GUI thread only.

#include <QGroupBox>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace tolvo {

class MidiRouter;
class SongListWidget;
class ToggleSwitch;
struct Setlist;

class SetlistPanel : public QGroupBox {
    Q_OBJECT

public:
    SetlistPanel(MidiRouter& router, const std::vector<Setlist>& setlists, QWidget* parent = nullptr);

    QLabel* lbl_setlists_title = nullptr;
    QListWidget* lst_setlists = nullptr;
    QPushButton* btn_setlist_new = nullptr;
    QPushButton* btn_setlist_delete = nullptr;
    QLabel* lbl_song_info_left = nullptr;
    QLabel* lbl_song_info_center = nullptr;
    QLabel* lbl_song_info_right = nullptr;
    QLabel* lbl_drag_here = nullptr;
    SongListWidget* lst_songs = nullptr;
    ToggleSwitch* toggle_auto_play = nullptr;
    ToggleSwitch* toggle_normalize = nullptr;
    ToggleSwitch* toggle_continuous = nullptr;
    QPushButton* btn_add_song = nullptr;
    QPushButton* btn_remove_song = nullptr;

    // Redraws both lists from the window's setlists.
    void _reload_setlists();
    void _reload_songs(int row);
    void _update_song_header(int row);

    double _calc_total_length(int row) const;
    int _count_unknown_lengths(int row) const;

    // The preference switches.
    void _on_toggle_auto_play_changed(bool checked);
    void _on_toggle_normalize_changed(bool checked);
    void _on_toggle_continuous_changed(bool checked);

    // The window's copy of double_click_plays, kept current by its switch.
    bool auto_play_on_double_click = true;

private:
    QWidget* build_setlist_column();
    QWidget* build_song_column();
    const Setlist* setlist_at(int row) const;

    MidiRouter& router_;
    const std::vector<Setlist>& setlists_;
};

}  // namespace tolvo

#pragma once
// The setlist group: the list of setlists, the songs of the selected one with
// a header line, the editing buttons and the three switches under the songs.
// The performer builds and orders setlists here; every change is saved at
// once and both lists are redrawn from the window's setlists.
//
// Implementation: setlist_panel.cpp (layout, drawing, saving),
// setlist_commands.cpp (setlist and song commands), setlist_menus.cpp (the
// two context menus), setlist_drag_drop.cpp (drops on either list). Playing
// a song from the list is SetlistFlow's; missing lengths are LengthWorker's.
//
// Thread: GUI thread only.

#include <QGroupBox>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/setlists/setlist_check_dialog.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;

namespace tolvo {

class LengthWorker;
class MidiRouter;
class SetlistCheckDialog;
class SongListWidget;
class ToggleSwitch;
class UserDialogs;
struct Setlist;

class SetlistPanel : public QGroupBox {
    Q_OBJECT

public:
    SetlistPanel(MidiRouter& router, std::vector<Setlist>& setlists, UserDialogs& dialogs,
                 QWidget* parent = nullptr);
    ~SetlistPanel() override;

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

    // The file the setlists are saved to; the data folder's setlists.xml.
    QString file_path;

    // ---- Drawing ----------------------------------------------------------
    // Redraws both lists from the window's setlists.
    void _reload_setlists();
    // Keeps the selected songs selected when the same setlist is redrawn.
    void _reload_songs(int row);
    void _update_song_header(int row);
    double _calc_total_length(int row) const;
    int _count_unknown_lengths(int row) const;
    int selected_setlist_row() const;
    // Selected song rows, ascending.
    std::vector<int> selected_song_rows() const;

    // Writes the setlists. A failure is told to the user once, until a save
    // succeeds again; memory keeps the edit either way.
    bool save();
    // Saves, tells the setlist flow that the setlists changed (before the
    // lists are redrawn, so that a redraw already shows the new position),
    // and redraws.
    void save_and_redraw();

    // ---- Setlist commands ---------------------------------------------------
    void _add_setlist();
    void _rename_setlist(int row = -1);
    void _delete_setlist(int row = -1);
    void _clear_setlist(int row);
    void _move_setlist(int from, int to);
    void _duplicate_setlist(int row);
    // The pause continuous play keeps between the setlist's songs, 0 to 10 s.
    void _set_setlist_gap(int row, double seconds);

    // ---- Song commands ------------------------------------------------------
    void _add_songs_via_dialog();
    void _remove_song();
    void _copy_or_move_songs(const std::vector<int>& rows, bool move);
    void _set_fixed_transpose_for_rows(const std::vector<int>& rows, std::optional<int> value);
    // A fixed tempo in percent for the selected rows; empty removes it.
    void _set_fixed_tempo_for_rows(const std::vector<int>& rows, std::optional<int> value);
    void _reveal_song_in_finder(const std::vector<int>& rows);
    // Appends the MIDI files among `paths` to the selected setlist; the
    // number added.
    int add_song_files(const QStringList& paths);

    // ---- Pre-flight check ----------------------------------------------------
    // The check every song of a setlist goes through; without one the
    // setlist menu offers no check.
    SetlistChecker setlist_checker;
    // Opens the check of the setlist at `row` and starts it. The dialog is
    // the panel's child and deletes itself when closed; null without a
    // checker or a setlist at `row`.
    SetlistCheckDialog* _check_setlist(int row);

    // ---- Context menus ------------------------------------------------------
    // The menus are built apart from showing them, so that entries can be
    // added to them and a test can read and trigger them. Null where no
    // menu opens.
    std::unique_ptr<QMenu> setlist_menu_for(int row);
    std::unique_ptr<QMenu> song_menu_for(const std::vector<int>& rows);
    void _on_setlist_context_menu(const QPoint& pos);
    void _on_song_context_menu(const QPoint& pos);

    // ---- Drag and drop ------------------------------------------------------
    void _setlists_drag_enter(QDragEnterEvent* event);
    void _setlists_drag_move(QDragMoveEvent* event);
    void _setlists_drag_leave();
    void _setlists_drop_event(QDropEvent* event);
    bool _songs_drop_event(QDropEvent* event);
    // Moves the selected songs one row up (-1) or down (1), as a drag would.
    void _move_selected_songs(int step);
    // Whether a drag over the song list would be taken on drop.
    bool _songs_drag_accepted(const QDropEvent* event) const;
    // Which widget a drag comes from. Qt knows it only for a drag it runs
    // itself, so a test that builds the events stands in for it here.
    std::function<QObject*(const QDropEvent*)> drag_source_of;
    QObject* drag_source(const QDropEvent* event) const;

    // ---- Lengths ------------------------------------------------------------
    // Lengths found by the worker are saved together, at most this long
    // after the first of them: a write per song would hold up the window
    // for each of hundreds of files on a slow disk.
    static constexpr int LENGTH_SAVE_DELAY_MS = 1000;
    // Likewise drawn together, a few times a second.
    static constexpr int LENGTH_REDRAW_DELAY_MS = 100;
    bool length_save_pending() const;
    void _enqueue_missing_lengths_for_setlist(int index);
    LengthWorker* length_worker() const { return length_worker_.get(); }
    LengthWorker& _ensure_length_worker();

    // ---- The preference switches --------------------------------------------
    void _on_toggle_auto_play_changed(bool checked);
    void _on_toggle_normalize_changed(bool checked);
    void _on_toggle_continuous_changed(bool checked);

    // The window's copy of double_click_plays, kept current by its switch.
    bool auto_play_on_double_click = true;

signals:
    // The setlists were edited: songs or setlists added, removed, moved,
    // renamed, or a song's length or transpose changed.
    void setlists_edited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_setlist_column();
    QWidget* build_song_column();
    void connect_commands();
    Setlist* setlist_at(int row);
    const Setlist* setlist_at(int row) const;
    void select_setlist_row(int row);

    MidiRouter& router_;
    std::vector<Setlist>& setlists_;
    UserDialogs& dialogs_;
    std::unique_ptr<LengthWorker> length_worker_;
    QTimer* length_save_timer_ = nullptr;
    QTimer* length_redraw_timer_ = nullptr;
};

}  // namespace tolvo

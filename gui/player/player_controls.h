#pragma once
// The player block: song title and setlist position, the position slider
// with elapsed and total time, and the transport (Load MIDI, Play, Stop,
// Next, transpose, Panic, Lyrics, Channels). The same operations serve the
// buttons, the Space key, the control surface and the web remote.
//
// Playback itself is the router's; this block drives it and mirrors its
// state within one display refresh.
//
// Implementation: player_controls.cpp (layout, transport, Next),
// player_controls_load.cpp (loading), player_controls_position.cpp (position
// display and scrubbing). Thread: GUI thread only.

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

namespace tolvo {

class LabelMirror;
class MidiRouter;
class SongLoader;
class TimingLight;
class TransposeControl;
class TempoControl;
class UserDialogs;
struct SetlistPosition;

// What the player row says about the song, in a word and a colour.
enum class PlayState { none, loaded, playing, paused, stopped };

class PlayerControls : public QWidget {
    Q_OBJECT

public:
    PlayerControls(MidiRouter& router, UserDialogs& dialogs, LabelMirror& labels, SetlistPosition& position,
                   QWidget* parent = nullptr);

    // ---- Widgets ----------------------------------------------------------
    QLabel* lbl_title_dummy = nullptr;
    QLabel* lbl_song_title = nullptr;
    QLabel* lbl_setlist_index = nullptr;
    QLabel* lbl_next_track = nullptr;
    // A line in red for what went wrong without stopping the set (a song
    // that would not load); hidden while empty.
    QLabel* lbl_notice = nullptr;
    // Shown while a song has been loading for more than half a second.
    QProgressBar* bar_loading = nullptr;
    QLabel* lbl_time_current = nullptr;
    QSlider* slider_position = nullptr;
    QLabel* lbl_time_total = nullptr;
    TimingLight* timing_light = nullptr;  // how late this song's messages leave
    QPushButton* btn_load = nullptr;
    QPushButton* btn_play = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_next = nullptr;
    TransposeControl* transpose_control = nullptr;
    TempoControl* tempo_control = nullptr;
    QPushButton* btn_panic = nullptr;
    QPushButton* btn_lyrics = nullptr;
    QPushButton* btn_ch_viewer = nullptr;
    // "No output", in red, while nothing the song is sent to works.
    QLabel* lbl_no_output = nullptr;
    // PLAYING, PAUSED, STOPPED or LOADED, each in its own colour.
    QLabel* lbl_play_state = nullptr;

    // ---- State ------------------------------------------------------------
    bool is_playing = false;
    // The play state the Play button's colour was last set for; true at
    // start so that the first refresh sets the normal look.
    bool is_playing_memory = true;
    bool _is_scrubbing = false;
    bool _was_playing_before_seek = false;
    std::string current_midi_path;
    QString button_style_default;
    QString button_style_active;
    // The state word's colour per PlayState, set by the window's theme.
    QString state_colours[5];

    // ---- Hooks the window connects ----------------------------------------
    // After every successful load: the per-song mutes end.
    std::function<void()> on_song_loaded;
    // Setlist flow: start the song at (setlist, position); select it in the
    // panel; refresh the player line. Until setlists are playable these stay
    // empty and Next only ever reports that no setlist is playing.
    std::function<void(const std::string& path, int setlist, int song, bool auto_play)> activate_setlist_song;
    std::function<void(int setlist, int song)> select_setlist_and_song;
    std::function<void()> update_setlist_player_info;
    // Number of songs of a setlist, or nothing for an index out of range.
    std::function<std::optional<int>(int setlist)> setlist_song_count;
    std::function<std::string(int setlist, int song)> setlist_song_path;
    // Asked when a song is about to start from 0: how long it must wait
    // first (the next bar of a Link session). Empty or zero: at once.
    std::function<std::chrono::microseconds()> start_delay;

    // ---- Transport --------------------------------------------------------
    void _toggle_playback();
    void _on_stop_midi_clicked();
    void _on_next_clicked(bool force_play = false);
    // The song before the current one in its setlist, playing when the
    // current one plays, as Next does.
    void _on_previous_clicked();
    void _on_load_midi_clicked();
    void open_midi_from_external(const QString& path);
    void _on_control_action(const QString& action);
    void _set_play_button_state(bool playing);
    void _update_next_button_state();
    void _on_transpose_changed(int semitones);
    void _on_tempo_changed(int percent);
    // Shows the router's tempo scale (changed here, from the page, the
    // control surface or a setlist entry) and the current bpm at it.
    void show_tempo();

    // ---- Outputs ----------------------------------------------------------
    // Play asked for while no output works, or a song the router paused
    // because its last output died: it plays once an output works again.
    bool play_waits_for_output = false;
    // The router found an output dead.
    void _on_outputs_changed();
    // Plays the loaded song from `at` seconds when an output works; else
    // leaves it waiting for one (false).
    bool start_playing(double at);
    // The router runs on newly chosen devices.
    void _on_router_restarted();
    // A start from 0 is waiting for its moment (start_delay); the player
    // shows it as playing, and Play/Pause or Stop call it off.
    bool start_pending() const;
    void cancel_pending_start();

    // ---- Position ---------------------------------------------------------
    void _on_slider_pressed();
    void _on_slider_moved(int value);
    void _on_slider_released();
    // Moves the song by `seconds` of real time at the current tempo (back
    // when negative) from where it is, playing on if it played.
    void seek_by(double seconds);
    void _update_position_ui();
    static QString _format_time(double seconds);

    // Both labels go through these so the lyrics server's copy follows.
    void set_song_title(const QString& text);
    void set_next_track(const QString& text);
    void show_notice(const QString& text);
    // Songs are prepared off the GUI thread; the setlist flow loads through
    // the same loader, so that any load supersedes any other.
    SongLoader& song_loader() { return *loader_; }
    // A song is being prepared: Play waits for it rather than playing the
    // song before.
    bool loading() const;
    void show_loading_progress(bool busy, const QString& path);

    PlayState play_state() const;
    // Button text, state word and colours for the state now; `force` redraws
    // even when the state is the one shown (a new theme).
    void show_play_state(bool force = false);

private:
    void build_layout();
    void show_output_state();
    // The shared tail of both ways of loading a file: prepares it off the
    // GUI thread, installs it and runs `then`; when it fails the error box
    // is shown and the previous song stays.
    void load_song(const QString& path, std::function<void()> then);
    double slider_position_seconds(int value) const;
    void wait_to_start(std::chrono::microseconds delay);
    void start_after_wait();

    MidiRouter& router_;
    UserDialogs& dialogs_;
    LabelMirror& labels_;
    SetlistPosition& position_;
    PlayState shown_state_ = PlayState::none;
    SongLoader* loader_ = nullptr;
    // The song that played since it was loaded: it is stopped, not loaded,
    // once it ends or Stop is pressed.
    std::string played_path_;
    QTimer* start_wait_ = nullptr;  // created at the first wait
    std::string start_wait_path_;   // the song the wait is for
};

}  // namespace tolvo

#pragma once
// Playing a setlist: starting a song from the song list (double-click or
// Enter), moving on when a song ends (loaded and waiting, or playing at once
// with continuous play), the Next button's activation, and the setlist
// position shown in the player ("6/12", "Next: …").
//
// The position (SetlistPosition) follows the song, not a row number: after
// every edit of the setlists (rows removed, inserted or dragged, setlists
// moved, renamed or deleted) it finds the loaded song and its true successor
// again, and the player line is redrawn at once. A song whose row is removed
// plays on, and the song that now stands after its old place follows it; a
// song whose setlist is deleted plays on as one loaded on its own.
//
// A song that will not load (damaged, missing, unreadable) never stops the
// set: it is marked in red in the list with the reason as its tooltip, a
// line in the player row and the log say so, and the set goes on with the
// next song that loads. When none after it does, no song stays loaded.
//
// A song that ends by itself rings out (note-offs and All Notes Off, no All
// Sound Off); with continuous play the next song starts after the setlist's
// gap. Stop, a pause or another song started during the gap cancels it.
//
// Songs are prepared off the GUI thread (SongLoader); while one plays from a
// setlist, the next is prepared, so a change is a swap.
//
// Thread: GUI thread only; the router's song_finished arrives queued there.

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/player/song_loader.h"

class QListWidgetItem;
class QTimer;
class QWidget;

namespace tolvo {

class MidiRouter;
class PlayerControls;
class SetlistPanel;
class UserDialogs;
struct Setlist;
struct SetlistPosition;

class SetlistFlow : public QObject {
    Q_OBJECT

public:
    // A song's end can be reported twice in quick succession; the second
    // report is an echo, not a second song ending.
    static constexpr double SONG_FINISHED_DEDUP_SECONDS = 0.75;

    SetlistFlow(MidiRouter& router, std::vector<Setlist>& setlists, SetlistPosition& position, SetlistPanel& panel,
                PlayerControls& player, UserDialogs& dialogs, QWidget* window);

    // Clears the channel table's activity display for a new song.
    std::function<void()> reset_channel_activity;

    void _song_double_clicked(QListWidgetItem* item);
    // Stops what plays and loads the song off the GUI thread; once it is
    // installed the player shows it, it plays when `auto_play`, and `then`
    // runs. A song that fails is marked and the set goes on with the next
    // that loads. Another activation meanwhile supersedes this one.
    void _on_setlist_song_activated(const std::string& path, std::optional<int> setlist, std::optional<int> song,
                                    bool auto_play, std::function<void()> then = {});
    void _on_song_finished();
    void _select_setlist_and_song(std::optional<int> setlist, std::optional<int> song);
    void _update_setlist_player_info();

    // Whether continuous play is waiting out the setlist's gap.
    bool waiting_gap() const;
    // Whether an activation waits for its song to be prepared.
    bool loading() const;
    SongLoader& loader() { return *loader_; }

private:
    struct Activation {
        std::uint64_t id = 0;
        std::optional<int> setlist;
        std::optional<int> song;
        bool auto_play = false;
        QStringList skipped;  // songs that failed on the way, with the reason
        std::function<void()> then;
    };
    void load_step(const std::string& path);
    void loaded(SongLoader::Result&& result);
    void finish_activation(const std::string& path, const Activation& a);
    // Prepares the song after the current one in the background.
    void prefetch_next();
    // Loads the next song after a natural end, playing it when `play`.
    void advance(bool play);
    void gap_over();
    // After an edit of the setlists: the position finds its song again and
    // the player line shows it.
    void follow_edits();
    // Marks the song at (setlist, song), if it still has `path`, with the
    // reason it did not load (empty: it loaded) and redraws its row.
    void mark_load_result(std::optional<int> setlist, std::optional<int> song, const std::string& path,
                          const std::string& error);
    // The prefetched next song will not play: marks it and prepares the
    // song after it.
    void next_will_not_play(const QString& path, const QString& error);
    std::optional<int> song_after(std::optional<int> setlist, std::optional<int> song) const;
    // No song from (setlist, song) on loads: nothing stays loaded.
    void nothing_playable(std::optional<int> setlist, std::optional<int> song);
    void store_loaded_length(int setlist, int song, const std::string& path);
    void apply_fixed_transpose(int semitones);
    std::optional<int> song_count(std::optional<int> setlist) const;

    MidiRouter& router_;
    std::vector<Setlist>& setlists_;
    SetlistPosition& position_;
    SetlistPanel& panel_;
    PlayerControls& player_;
    UserDialogs& dialogs_;
    QWidget* window_;
    std::optional<std::pair<std::string, double>> _last_song_finished;
    QTimer* gap_timer_ = nullptr;
    // The activation follows a song that ended by itself and rang out.
    bool ringing_out_ = false;
    SongLoader* loader_ = nullptr;
    std::optional<Activation> pending_;
    std::uint64_t activations_ = 0;
};

}  // namespace tolvo

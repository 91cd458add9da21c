#pragma once
// Playing a setlist: starting a song from the song list (double-click or
// Enter), moving on when a song ends (loaded and waiting, or playing at once
// with continuous play), the Next button's activation, and the setlist
// position shown in the player ("6/12", "Next: …").
//
// The position is held as indices only (SetlistPosition): editing the
// setlists afterwards does not move it, so the next song is whatever sits at
// the next index then.
//
// Thread: GUI thread only; the router's song_finished arrives queued there.

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QListWidgetItem;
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
    void _on_setlist_song_activated(const std::string& path, std::optional<int> setlist, std::optional<int> song,
                                    bool auto_play);
    void _on_song_finished();
    void _select_setlist_and_song(std::optional<int> setlist, std::optional<int> song);
    void _update_setlist_player_info();

private:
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
};

}  // namespace tolvo

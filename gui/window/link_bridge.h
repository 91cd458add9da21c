#pragma once
// LinkBridge: the window's side of Ableton Link. It owns the LinkSession,
// offers the Sync menu's two switches (Link on, follow the session's
// tempo), keeps them in the settings, tells the session the tempo and
// playing state of what the router plays, lets a song started from 0 wait
// for the session's bar, and turns a tempo set by another peer into a
// playback speed.
//
// Thread: GUI thread only.

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

#include "engine/sync/song_tempo.h"
#include "midi/parsed_midi_file.h"

class QAction;
class QMenu;
class QTimer;

namespace tolvo {

class LinkSession;
class MidiRouter;

class LinkBridge : public QObject {
    Q_OBJECT

public:
    // `playing` says whether Tolvo counts as playing (a start waiting for
    // its bar included).
    LinkBridge(MidiRouter& router, std::function<bool()> playing, QObject* parent);
    ~LinkBridge() override;

    // Adds the two switches to `menu`, set from the settings, and joins
    // the session when Link was on at the last run.
    void add_to_menu(QMenu* menu);

    // The switches: each is stored at once.
    void set_link_enabled(bool on);
    void set_follow(bool on);

    // Leaves the session as the program ends; the stored switch stays.
    void leave();

    // For the player's start of a song from 0: how long to wait for the
    // session's next bar (zero while Link is off or alone).
    std::chrono::microseconds start_delay();

    // The playback speed the follow mode asks for, 25-200 %; the window
    // hands it to its tempo control.
    std::function<void(int percent)> apply_tempo_percent;

    QAction* link_action = nullptr;
    QAction* follow_action = nullptr;
    LinkSession& session() { return *session_; }

private:
    // The song's own tempo at the playing position (100 %); 0 without one.
    double song_bpm();
    // The tempo Tolvo plays at, as published: the song's tempo times the
    // tempo scale. The one place where the scale comes in.
    double playing_bpm();
    void publish();
    void follow_peer(double bpm);
    void show_peers(int peers);

    MidiRouter& router_;
    std::function<bool()> playing_;
    LinkSession* session_ = nullptr;
    QTimer* poll_ = nullptr;
    // The tempo map of the loaded song, built when the song changes.
    ParsedMidiFilePtr mapped_file_;
    SongTempoMap tempo_map_;
};

}  // namespace tolvo

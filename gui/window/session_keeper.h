#pragma once
// Keeps the session file (core/session.h) in step with the window: the
// setlist song on the player and where it is, the family levels and the
// song's own mutes. Changes are written once they have held still for one
// look (so a slider drag is one write, not a hundred), a playing song's
// position at most every few seconds, and everything once more on close.
// At start the window comes back to what was stored: the song loaded at
// its position but not playing, the levels and mutes as they were.
//
// Thread: GUI thread only; the playback worker never writes a file.

#include <QObject>
#include <QString>
#include <optional>

#include "core/session.h"

class QTimer;

namespace tolvo {

class MainWindow;

class SessionKeeper : public QObject {
    Q_OBJECT

public:
    static constexpr int LOOK_INTERVAL_MS = 250;
    static constexpr double PLAYING_POSITION_EVERY_S = 5.0;

    explicit SessionKeeper(MainWindow& window);

    // Brings the window back to the stored session. The song is prepared
    // off the GUI thread; once it is in, it is placed at the stored
    // position with its mutes, and the player shows "Resumed at …".
    void restore();
    // Starts keeping the file in step.
    void start();
    // Writes the present state now (the window closes).
    void store_now();

    SessionState current() const;

private:
    void look();
    void resumed(const SessionState& stored, int list, int song);

    MainWindow& window_;
    QTimer* timer_ = nullptr;
    SessionState written_;
    std::optional<SessionState> pending_;
    double written_at_ = 0.0;
};

}  // namespace tolvo

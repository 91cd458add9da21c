#pragma once
// LinkSession: Tolvo as one peer of an Ableton Link session on the local
// network. While it is on it publishes Tolvo's tempo and its start/stop
// state (Link's start/stop sync), tells how long a song started from 0 must
// wait for the session's next bar, and reports tempo changes made by other
// peers. It knows nothing of songs: the caller hands it beats per minute.
//
// Off, it holds no Link object at all (no thread, no socket); on, Link runs
// its own network thread. Link's callbacks arrive on that thread and only
// post a queued call to this object, so every signal is delivered on the
// thread that owns it.
//
// Thread: the owning (GUI) thread only, for every function and signal.

#include <QObject>
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>

namespace ableton {
class Link;
}

namespace tolvo {

class LinkSession : public QObject {
    Q_OBJECT

public:
    // Beats of one bar: a song started from 0 waits for the session's
    // phase to reach a multiple of this.
    static constexpr double QUANTUM = 4.0;

    explicit LinkSession(QObject* parent = nullptr);
    ~LinkSession() override;

    // Joins (true) or leaves (false) the session. Joining publishes the
    // tempo and playing state last handed to publish().
    void set_enabled(bool on);
    bool enabled() const noexcept { return link_ != nullptr; }

    // Follow mode: a tempo another peer sets is reported through
    // peer_tempo_changed. Off, such changes are ignored and Tolvo's own
    // tempo is published again when a peer joins.
    void set_follow(bool on) noexcept { follow_ = on; }
    bool follow() const noexcept { return follow_; }

    // Tolvo's tempo now and whether it plays. Only a change goes out: a
    // tempo when it differs from the last one handed in (0 or less: no
    // song, nothing to say), the playing state when it flips. Kept while
    // off, for the next join. Cheap enough for a display refresh.
    void publish(double bpm, bool playing);

    // Tolvo now plays at `bpm` because it followed the session: taken as
    // its own tempo without being sent back (the follower's rounding must
    // not overwrite the tempo the other peer set).
    void adopt_tempo(double bpm) noexcept { last_bpm_ = bpm; }

    // A song is about to start from 0. With other peers present, returns
    // how long to wait for the session's next bar and announces the start
    // at that moment; without them (or while off) returns zero and the
    // start goes out with the next publish.
    std::chrono::microseconds request_start();

    // Other peers in the session (0 while off).
    std::size_t peers() const;
    // The session's tempo (0 while off).
    double session_tempo() const;

signals:
    // Another peer set the session's tempo (follow mode only).
    void peer_tempo_changed(double bpm);
    void peers_changed(int peers);

private:
    void leave();
    void on_tempo(double bpm, unsigned generation);
    void on_peers(std::size_t peers, unsigned generation);
    void commit_tempo(double bpm);
    void commit_playing(bool playing);
    bool is_own_tempo(double bpm) const noexcept;

    std::unique_ptr<ableton::Link> link_;
    // Bumped at every join, so that calls still queued from an earlier
    // Link object are recognised and dropped.
    unsigned generation_ = 0;
    bool follow_ = false;
    double last_bpm_ = 0.0;
    bool last_playing_ = false;
    std::size_t peers_seen_ = 0;
    // The tempos this peer committed lately: Link reports every change of
    // the session's tempo, our own included, and one of ours may come back
    // after a newer one was committed. Only recent ones count, so that a
    // peer going back to an old tempo of ours is still heard.
    struct Commit {
        double bpm = 0.0;
        std::chrono::steady_clock::time_point at;
    };
    std::array<Commit, 4> committed_{};
    std::size_t next_commit_ = 0;
};

}  // namespace tolvo

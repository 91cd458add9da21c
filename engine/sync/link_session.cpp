#include "engine/sync/link_session.h"

#include <ableton/Link.hpp>
#include <algorithm>
#include <cmath>

#include "core/logging.h"

namespace tolvo {

namespace {

// Link carries a tempo as whole microseconds per beat, so one of ours can
// come back a few thousandths of a beat per minute off.
constexpr double SAME_TEMPO_BPM = 0.01;
// Link's own limits; a tempo outside them would be clamped on the way out
// and then look like another peer's.
constexpr double MIN_LINK_BPM = 20.0;
constexpr double MAX_LINK_BPM = 999.0;
constexpr double START_TEMPO_BPM = 120.0;
// How long a tempo of ours may take to come back through the session.
constexpr std::chrono::seconds OWN_ECHO_WINDOW(2);

double link_bpm(double bpm) { return std::clamp(bpm, MIN_LINK_BPM, MAX_LINK_BPM); }

}  // namespace

LinkSession::LinkSession(QObject* parent) : QObject(parent) {}

// Signals nothing: it also runs while the object is being destroyed.
LinkSession::~LinkSession() { leave(); }

void LinkSession::leave() {
    if (!link_) return;
    ++generation_;
    peers_seen_ = 0;
    // Once the callbacks are replaced (under Link's own lock) none of ours
    // runs anymore; the Link object then leaves the session and ends its
    // thread.
    link_->setNumPeersCallback([](std::size_t) {});
    link_->setTempoCallback([](double) {});
    link_.reset();
    log_debug("[LINK] Left the Link session");
}

void LinkSession::set_enabled(bool on) {
    if (on == enabled()) return;
    if (!on) {
        leave();
        emit peers_changed(0);
        return;
    }
    ++generation_;
    peers_seen_ = 0;
    link_ = std::make_unique<ableton::Link>(last_bpm_ > 0.0 ? link_bpm(last_bpm_) : START_TEMPO_BPM);
    const unsigned generation = generation_;
    link_->setTempoCallback([this, generation](double bpm) {
        QMetaObject::invokeMethod(
            this, [this, bpm, generation] { on_tempo(bpm, generation); }, Qt::QueuedConnection);
    });
    link_->setNumPeersCallback([this, generation](std::size_t peers) {
        QMetaObject::invokeMethod(
            this, [this, peers, generation] { on_peers(peers, generation); }, Qt::QueuedConnection);
    });
    link_->enableStartStopSync(true);
    link_->enable(true);
    committed_.fill({});
    if (last_bpm_ > 0.0) commit_tempo(last_bpm_);
    // A stopped Tolvo says nothing: announcing "stopped" would stop peers
    // that were playing before it joined.
    if (last_playing_) commit_playing(true);
    log_debug("[LINK] Joined the Link session");
}

void LinkSession::publish(double bpm, bool playing) {
    if (bpm > 0.0 && std::abs(bpm - last_bpm_) >= SAME_TEMPO_BPM) {
        last_bpm_ = bpm;
        if (link_) commit_tempo(bpm);
    }
    if (playing != last_playing_) {
        last_playing_ = playing;
        if (link_) commit_playing(playing);
    }
}

std::chrono::microseconds LinkSession::request_start() {
    if (!link_ || link_->numPeers() == 0) return std::chrono::microseconds(0);
    const std::chrono::microseconds now = link_->clock().micros();
    auto state = link_->captureAppSessionState();
    const double beat = state.beatAtTime(now, QUANTUM);
    const double phase = state.phaseAtTime(now, QUANTUM);
    const std::chrono::microseconds bar = state.timeAtBeat(beat - phase + QUANTUM, QUANTUM);
    // Peers that follow start/stop hear of the start now and begin with
    // Tolvo on that bar.
    state.setIsPlaying(true, bar);
    link_->commitAppSessionState(state);
    last_playing_ = true;
    return std::max(bar - now, std::chrono::microseconds(0));
}

std::size_t LinkSession::peers() const { return link_ ? link_->numPeers() : 0; }

double LinkSession::session_tempo() const { return link_ ? link_->captureAppSessionState().tempo() : 0.0; }

void LinkSession::on_tempo(double bpm, unsigned generation) {
    if (generation != generation_ || !link_ || is_own_tempo(bpm)) return;
    // Another peer spoke last: anything of ours still on its way is older.
    committed_.fill({});
    if (follow_) emit peer_tempo_changed(bpm);
}

void LinkSession::on_peers(std::size_t peers, unsigned generation) {
    if (generation != generation_ || !link_) return;
    const bool joined = peers_seen_ == 0 && peers > 0;
    peers_seen_ = peers;
    if (joined) {
        log_debug("[LINK] " + std::to_string(peers) + " other peer(s) in the session");
        // Joining a session that was there first took over its tempo: a
        // leader says its own again, a follower keeps the session's.
        if (!follow_ && last_bpm_ > 0.0 && std::abs(session_tempo() - link_bpm(last_bpm_)) >= SAME_TEMPO_BPM)
            commit_tempo(last_bpm_);
        if (last_playing_) commit_playing(true);
    }
    emit peers_changed(static_cast<int>(peers));
}

void LinkSession::commit_tempo(double bpm) {
    bpm = link_bpm(bpm);
    auto state = link_->captureAppSessionState();
    state.setTempo(bpm, link_->clock().micros());
    link_->commitAppSessionState(state);
    committed_[next_commit_] = {bpm, std::chrono::steady_clock::now()};
    next_commit_ = (next_commit_ + 1) % committed_.size();
}

void LinkSession::commit_playing(bool playing) {
    auto state = link_->captureAppSessionState();
    state.setIsPlaying(playing, link_->clock().micros());
    link_->commitAppSessionState(state);
}

bool LinkSession::is_own_tempo(double bpm) const noexcept {
    const auto since = std::chrono::steady_clock::now() - OWN_ECHO_WINDOW;
    return std::any_of(committed_.begin(), committed_.end(), [bpm, since](const Commit& own) {
        return own.bpm > 0.0 && own.at >= since && std::abs(bpm - own.bpm) < SAME_TEMPO_BPM;
    });
}

}  // namespace tolvo

/*
 * Connects the song the router plays to a LinkSession. A 100 ms timer runs only while the session
 * is enabled and publishes the playing tempo and state. A peer's tempo becomes a percent through
 * follow_percent and is handed to apply_tempo_percent, and peer counts retitle the menu action.
 * The menu actions and set_link_enabled and set_follow keep each other in step, and each change is
 * written to the settings only when it differs. The song's tempo map is cached per parsed file.
 */
#include "gui/window/link_bridge.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include "core/logging.h"
#include "core/settings.h"
#include "engine/midi_router.h"
#include "engine/sync/link_session.h"

namespace tolvo {

namespace {

// Often enough that a peer hears a tempo change of the song well within a
// second; the work is a few comparisons.
constexpr int POLL_INTERVAL_MS = 100;

}  // namespace

LinkBridge::LinkBridge(MidiRouter& router, std::function<bool()> playing, QObject* parent)
    : QObject(parent), router_(router), playing_(std::move(playing)), session_(new LinkSession(this)) {
    poll_ = new QTimer(this);
    poll_->setInterval(POLL_INTERVAL_MS);
    connect(poll_, &QTimer::timeout, this, &LinkBridge::publish);
    connect(session_, &LinkSession::peer_tempo_changed, this, &LinkBridge::follow_peer);
    connect(session_, &LinkSession::peers_changed, this, &LinkBridge::show_peers);
    session_->set_follow(settings().link_follow);
}

LinkBridge::~LinkBridge() = default;

void LinkBridge::add_to_menu(QMenu* menu) {
    link_action = menu->addAction(QStringLiteral("Ableton &Link"));
    link_action->setCheckable(true);
    link_action->setToolTip(
        QStringLiteral("Share the tempo and start/stop with other Link apps on the network"));
    follow_action = menu->addAction(QStringLiteral("&Follow the session's tempo"));
    follow_action->setCheckable(true);
    // The stored value is set before the connection, so restoring it triggers no set_follow call.
    follow_action->setChecked(settings().link_follow);
    connect(link_action, &QAction::toggled, this, &LinkBridge::set_link_enabled);
    connect(follow_action, &QAction::toggled, this, &LinkBridge::set_follow);
    // Sets the session going as well when Link was on at the last run.
    link_action->setChecked(settings().link_enabled);
    follow_action->setEnabled(settings().link_enabled);
}

void LinkBridge::set_link_enabled(bool on) {
    // Setting the check state emits toggled, which re-enters this method with the same value. The
    // inner call does the work, and the outer call then finds the settings and the session already
    // matching.
    if (link_action && link_action->isChecked() != on) link_action->setChecked(on);  // comes back here
    if (follow_action) follow_action->setEnabled(on);
    if (settings().link_enabled != on) {
        settings().link_enabled = on;
        store_settings_logged();
    }
    if (on == session_->enabled()) return;
    if (on) {
        publish();  // the session starts out at Tolvo's tempo
        session_->set_enabled(true);
        poll_->start();
    } else {
        poll_->stop();
        session_->set_enabled(false);
    }
}

void LinkBridge::set_follow(bool on) {
    if (follow_action && follow_action->isChecked() != on) follow_action->setChecked(on);
    session_->set_follow(on);
    if (settings().link_follow == on) return;
    settings().link_follow = on;
    store_settings_logged();
}

void LinkBridge::leave() {
    poll_->stop();
    session_->set_enabled(false);
}

std::chrono::microseconds LinkBridge::start_delay() {
    // While the session is off, returns zero without publishing anything.
    if (!session_->enabled()) return std::chrono::microseconds(0);
    publish();  // the new song's tempo first
    return session_->request_start();
}

double LinkBridge::song_bpm() {
    const std::shared_ptr<const SongTimeline> song = router_.song_events();
    // No timeline, no parsed file or an empty current path all count as no tempo.
    if (!song || !song->file || router_.current_song_path().empty()) return 0.0;
    // Compares the shared file pointer, so the map is rebuilt once per loaded file rather than on
    // every 100 ms poll.
    if (song->file != mapped_file_) {
        mapped_file_ = song->file;
        tempo_map_ = SongTempoMap(*song->file);
    }
    // A position before the start is read as 0, so bpm_at gets the song's first tempo.
    return tempo_map_.bpm_at(std::max(0.0, router_.song_position()));
}

// For example, a 120 bpm song at tempo scale 0.9 publishes 108 bpm.
double LinkBridge::playing_bpm() { return song_bpm() * router_.tempo_scale(); }

// A missing playing callback counts as stopped.
void LinkBridge::publish() { session_->publish(playing_bpm(), playing_ && playing_()); }

void LinkBridge::follow_peer(double bpm) {
    const double song = song_bpm();
    // Written as !(song > 0.0) so that 0 and NaN both leave the speed unchanged.
    if (!(song > 0.0)) return;
    const int percent = follow_percent(bpm, song);
    log_debug("[LINK] Another peer set " + std::to_string(bpm) + " bpm: the song follows at " +
              std::to_string(percent) + " %");
    if (apply_tempo_percent) apply_tempo_percent(percent);
    // What Tolvo plays at now is the session's doing, not news for it.
    session_->adopt_tempo(playing_bpm());
}

void LinkBridge::show_peers(int peers) {
    if (!link_action) return;
    link_action->setText(
        peers > 0 ? QStringLiteral("Ableton &Link (%1 other peer%2)").arg(peers).arg(peers == 1 ? "" : "s")
                  : QStringLiteral("Ableton &Link"));
}

}  // namespace tolvo

/*
 * Drives a MidiRouter through a fixed list of song paths the way the main window does, and answers
 * the lyrics server's host calls from that state. Loading a song stops and panics the router, then
 * refreshes the title and next-track labels. Those labels sit behind a mutex because the server
 * thread copies them while the GUI thread writes them. Transport actions from the server reach the
 * same toggle_playback, stop and next methods through run_transport.
 */
#include "server/player_lyric_host.h"

#include <QFileInfo>
#include <QString>

#include "engine/midi_router.h"

namespace tolvo {
namespace {

// Drops the folder and only the last suffix, so "/songs/set.v2.mid" gives "set.v2".
std::string base_name(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).completeBaseName().toStdString();
}

}  // namespace

PlayerLyricHost::PlayerLyricHost(MidiRouter& router, std::vector<std::string> songs, Log log)
    : router_(router), source_(router), songs_(std::move(songs)), log_(std::move(log)) {}

bool PlayerLyricHost::load(std::size_t index) {
    if (index >= songs_.size()) return false;
    const std::string& path = songs_[index];
    // Playback is stopped and panicked before loading. If loading throws, index_, loaded_ and the
    // labels keep the earlier song's values.
    try {
        router_.stop_playback();
        router_.panic();
        router_.load_midi_song(path);
    } catch (const std::exception& e) {
        if (log_) log_("[UI] Could not load " + path + ": " + e.what());
        return false;
    }
    index_ = index;
    loaded_ = true;
    shown_transpose_ = router_.transpose_value();
    // The next-track label is empty on the last song: with three songs, index 2 checks 3 < 3,
    // which is false.
    set_labels(base_name(path), index + 1 < songs_.size() ? "Next: " + base_name(songs_[index + 1]) : "");
    return true;
}

void PlayerLyricHost::toggle_playback() {
    if (router_.current_song_path().empty()) {
        if (log_) log_("[UI] No MIDI file loaded; Play/Pause ignored.");
        return;
    }
    if (router_.is_playing()) {
        router_.pause_playback();
        router_.panic();
    } else {
        router_.play_from(router_.paused_elapsed());
    }
}

void PlayerLyricHost::stop() {
    router_.stop_playback();
    router_.panic();
}

void PlayerLyricHost::next() {
    if (!loaded_ || index_ + 1 >= songs_.size()) {
        if (log_) log_("[UI] Already at end of setlist (or no playable next).");
        return;
    }
    // Read before load, which stops playback, so is_playing afterwards would be false. The new
    // song starts at 0 only when the old one was playing and the load succeeded.
    const bool auto_play = router_.is_playing();
    if (load(index_ + 1) && auto_play) router_.play_from(0.0);
}

LabelTexts PlayerLyricHost::label_texts() const {
    std::lock_guard<std::mutex> lock(label_mutex_);
    return labels_;
}

void PlayerLyricHost::set_labels(std::string title, std::string next) {
    std::lock_guard<std::mutex> lock(label_mutex_);
    labels_.song_title = std::move(title);
    labels_.next_track = std::move(next);
}

void PlayerLyricHost::run_transport(TransportAction action) {
    switch (action) {
        case TransportAction::play: toggle_playback(); break;
        case TransportAction::stop: stop(); break;
        case TransportAction::next: next(); break;
    }
}

void PlayerLyricHost::set_router_transpose(int semitones) { router_.set_transpose(semitones); }

int PlayerLyricHost::router_transpose() const { return router_.transpose_value(); }

void PlayerLyricHost::set_router_family_volume(int family, int value) { router_.set_family_volume(family, value); }

void PlayerLyricHost::set_family_slider(int family, int value) {
    // Only 0..7 index shown_family_; any other family number is ignored.
    if (family >= 0 && family < 8) shown_family_[static_cast<std::size_t>(family)] = value;
}

void PlayerLyricHost::warn_user(const std::string& title, const std::string& text) {
    if (log_) log_("[WARN] " + title + ": " + text);
}

void PlayerLyricHost::set_router_tempo(int percent) { router_.set_tempo_percent(percent); }

}  // namespace tolvo

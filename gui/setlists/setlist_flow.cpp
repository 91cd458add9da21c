#include "gui/setlists/setlist_flow.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/logging.h"
#include "core/setlists.h"
#include "core/settings.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "engine/prepared_song.h"
#include "gui/player/player_controls.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/setlists/setlist_position.h"
#include "gui/setlists/song_list_widget.h"
#include "gui/player/transpose_control.h"
#include "gui/window/user_dialogs.h"

namespace tolvo {

namespace {

// A stored length within this of the loaded one is kept: the two readers
// may differ by a fraction, and rewriting the file for that is noise.
constexpr double STORED_LENGTH_TOLERANCE_S = 1.0;

}  // namespace

SetlistFlow::SetlistFlow(MidiRouter& router, std::vector<Setlist>& setlists, SetlistPosition& position,
                         SetlistPanel& panel, PlayerControls& player, UserDialogs& dialogs, QWidget* window)
    : QObject(window),
      router_(router),
      setlists_(setlists),
      position_(position),
      panel_(panel),
      player_(player),
      dialogs_(dialogs),
      window_(window) {
    connect(panel_.lst_songs, &QListWidget::itemActivated, this, &SetlistFlow::_song_double_clicked);
    connect(&panel_, &SetlistPanel::setlists_edited, this, &SetlistFlow::follow_edits);
    gap_timer_ = new QTimer(this);
    gap_timer_->setSingleShot(true);
    // A coarse timer may fire a few per cent early; the gap is a promise.
    gap_timer_->setTimerType(Qt::PreciseTimer);
    connect(gap_timer_, &QTimer::timeout, this, &SetlistFlow::gap_over);
    loader_ = &player_.song_loader();
    connect(loader_, &SongLoader::prefetch_failed, this, &SetlistFlow::next_will_not_play);
}

void SetlistFlow::follow_edits() {
    position_.follow(setlists_);
    _update_setlist_player_info();
    player_._update_next_button_state();
    // An edit may have changed which song comes next.
    if (!pending_) prefetch_next();
}

std::optional<int> SetlistFlow::song_count(std::optional<int> setlist) const {
    if (!setlist || *setlist < 0 || *setlist >= static_cast<int>(setlists_.size())) return std::nullopt;
    return static_cast<int>(setlists_[static_cast<std::size_t>(*setlist)].songs.size());
}

void SetlistFlow::_song_double_clicked(QListWidgetItem* item) {
    if (!item) return;
    // A missing file goes through the activation too, which says so and
    // goes on with the next song that loads.
    const QString path = item->data(Qt::UserRole).toString();
    const int row = panel_.selected_setlist_row();
    const std::optional<int> setlist = row >= 0 ? std::optional<int>(row) : std::nullopt;
    _on_setlist_song_activated(path.toStdString(), setlist, panel_.lst_songs->row(item),
                               panel_.auto_play_on_double_click);
}

void SetlistFlow::_on_setlist_song_activated(const std::string& wanted_path, std::optional<int> setlist,
                                             std::optional<int> song, bool auto_play, std::function<void()> then) {
    // Whatever was waiting out a gap is replaced by this song.
    gap_timer_->stop();
    try {
        if (router_.current_song_start_time()) {
            router_.stop_playback();
            router_.panic();
        } else if (!ringing_out_) {
            router_.panic();
        }
    } catch (const std::exception&) {
    }

    // A second Next while the first song is still loading: the set was
    // playing, and goes on playing.
    if (pending_ && pending_->auto_play) auto_play = true;
    player_.show_notice(QString());
    const std::uint64_t id = ++activations_;
    pending_ = Activation{id, setlist, song, auto_play, {}, std::move(then)};
    load_step(wanted_path);
}

void SetlistFlow::load_step(const std::string& path) {
    const std::uint64_t id = pending_->id;
    loader_->load(
        path, [this](SongLoader::Result&& result) { loaded(std::move(result)); },
        [this, id] {
            // A load from elsewhere (the Load MIDI dialog) took over.
            if (pending_ && pending_->id == id) pending_.reset();
        });
}

void SetlistFlow::loaded(SongLoader::Result&& result) {
    if (!pending_) return;
    Activation& a = *pending_;
    const std::string path = result.path;
    if (!result.error.empty()) {
        // A song that does not load never stops the set: it is marked, and
        // the songs after it are tried in turn.
        log_debug("[SETLIST] Could not load " + path + " (the song stays in the setlist): " + result.error);
        a.skipped << QStringLiteral("%1 (%2)").arg(QFileInfo(QString::fromStdString(path)).fileName(),
                                                   QString::fromStdString(result.error));
        player_.show_notice(QStringLiteral("Skipped: ") + a.skipped.join(QStringLiteral(", ")));
        mark_load_result(a.setlist, a.song, path, result.error);
        const std::optional<int> next = song_after(a.setlist, a.song);
        if (!next) {
            const std::optional<int> setlist = a.setlist, song = a.song;
            pending_.reset();
            nothing_playable(setlist, song);
            return;
        }
        a.song = next;
        const std::string next_path =
            setlists_[static_cast<std::size_t>(*a.setlist)].songs[static_cast<std::size_t>(*a.song)].path;
        log_debug("[SETLIST] Going on with #" + std::to_string(*a.song + 1) + " " + next_path);
        load_step(next_path);
        return;
    }
    Activation done = std::move(*pending_);
    pending_.reset();
    loader_->release(router_.install_song(std::move(*result.song)));
    finish_activation(path, done);
}

void SetlistFlow::finish_activation(const std::string& path, const Activation& a) {
    const std::optional<int> setlist = a.setlist;
    const std::optional<int> song = a.song;
    mark_load_result(setlist, song, path, {});
    // Next may have highlighted the song before, which was still current
    // while this one loaded.
    if (song && song_count(setlist) &&
        (panel_.selected_setlist_row() != *setlist || panel_.lst_songs->currentRow() != *song))
        _select_setlist_and_song(setlist, song);
    // A song paused before this one must not lend it its position.
    router_.clear_position();

    const bool from_setlist = song_count(setlist).has_value();
    if (from_setlist && song) store_loaded_length(*setlist, *song, path);

    if (reset_channel_activity) reset_channel_activity();

    int transpose = 0;
    if (from_setlist && song && *song >= 0 && *song < *song_count(setlist)) {
        const SetlistSong& entry = setlists_[static_cast<std::size_t>(*setlist)].songs[static_cast<std::size_t>(*song)];
        if (entry.transpose) transpose = *entry.transpose;
    }
    apply_fixed_transpose(std::clamp(transpose, SETLIST_TRANSPOSE_MIN, SETLIST_TRANSPOSE_MAX));
    // The load started the song at its own tempo; an entry's fixed tempo
    // takes its place before the song plays.
    int tempo = 100;
    if (from_setlist && song && *song >= 0 && *song < *song_count(setlist)) {
        const SetlistSong& entry = setlists_[static_cast<std::size_t>(*setlist)].songs[static_cast<std::size_t>(*song)];
        if (entry.tempo) tempo = std::clamp(*entry.tempo, SETLIST_TEMPO_MIN, SETLIST_TEMPO_MAX);
    }
    router_.set_tempo_for_new_song(tempo);
    player_.show_tempo();

    if (from_setlist) panel_._enqueue_missing_lengths_for_setlist(*setlist);

    position_.place(setlists_, setlist, song);

    player_.set_song_title(QFileInfo(QString::fromStdString(path)).fileName());
    player_._set_play_button_state(false);
    // Before the song starts, so the tablets never see it playing beside
    // the previous song's "Next".
    _update_setlist_player_info();

    // Without a working output the song waits for one: a set must not run
    // on in silence.
    if (a.auto_play && !router_.current_song_start_time()) player_.start_playing(0.0);
    _update_setlist_player_info();
    player_._update_next_button_state();
    prefetch_next();
    if (a.then) a.then();
}

void SetlistFlow::prefetch_next() {
    // The next song is prepared while this one plays, so that the change
    // costs no more than a swap whatever its size.
    const std::optional<int> setlist = position_._current_setlist_index;
    const std::optional<int> next = position_.next_song_index;
    const std::optional<int> count = song_count(setlist);
    if (!position_._loaded_from_setlist || !count || !next || *next < 0 || *next >= *count) {
        loader_->drop_prefetch();
        return;
    }
    const std::string& path = setlists_[static_cast<std::size_t>(*setlist)].songs[static_cast<std::size_t>(*next)].path;
    if (loader_->prefetched_path() != path) log_debug("[SETLIST] Preparing the next song: " + path);
    loader_->prefetch(path);
}

void SetlistFlow::next_will_not_play(const QString& path, const QString& error) {
    // Marked at once, so the performer sees it before the set gets there;
    // the song after it is prepared instead, since that is what will play.
    // (An edit since may have moved things: only the song still standing
    // next counts.)
    const std::optional<int> setlist = position_._current_setlist_index;
    std::optional<int> next = position_.next_song_index;
    const std::optional<int> count = song_count(setlist);
    if (!position_._loaded_from_setlist || !count || !next) return;
    for (;;) {
        if (*next < 0 || *next >= *count) return;
        const SetlistSong& entry = setlists_[static_cast<std::size_t>(*setlist)].songs[static_cast<std::size_t>(*next)];
        if (entry.path == path.toStdString()) break;
        // Songs already marked between: the failed one lies further on.
        if (entry.load_error.empty()) return;
        next = *next + 1;
    }
    log_debug("[SETLIST] The next song will not play (" + error.toStdString() + "): " + path.toStdString());
    mark_load_result(setlist, next, path.toStdString(), error.toStdString());
    const std::optional<int> after = song_after(setlist, next);
    if (!after) return;
    const std::string& following =
        setlists_[static_cast<std::size_t>(*setlist)].songs[static_cast<std::size_t>(*after)].path;
    log_debug("[SETLIST] Preparing the song after it: " + following);
    loader_->prefetch(following);
}

bool SetlistFlow::loading() const { return pending_.has_value(); }

void SetlistFlow::mark_load_result(std::optional<int> setlist, std::optional<int> song, const std::string& path,
                                   const std::string& error) {
    if (!song || !song_count(setlist) || *song < 0 || *song >= *song_count(setlist)) return;
    SetlistSong& entry = setlists_[static_cast<std::size_t>(*setlist)].songs[static_cast<std::size_t>(*song)];
    if (entry.path != path || entry.load_error == error) return;
    // The mark lives for the run only; the list shows it in red.
    entry.load_error = error;
    panel_._reload_setlists();
}

std::optional<int> SetlistFlow::song_after(std::optional<int> setlist, std::optional<int> song) const {
    const std::optional<int> count = song_count(setlist);
    if (!count || !song || *song < 0 || *song + 1 >= *count) return std::nullopt;
    return *song + 1;
}

void SetlistFlow::nothing_playable(std::optional<int> setlist, std::optional<int> song) {
    // The song before is unloaded: Play must not bring it back in place of
    // the one that failed. The position stays on the failed song, so that
    // the player shows where the set stands.
    std::shared_ptr<const SongTimeline> old = router_.song_events();
    router_.unload_song();
    loader_->release(std::move(old));
    loader_->drop_prefetch();
    if (song_count(setlist)) {
        position_.place(setlists_, setlist, song);
        _select_setlist_and_song(setlist, song);
    } else {
        position_.clear();
    }
    player_.set_song_title(QStringLiteral("No song loaded"));
    player_._set_play_button_state(false);
    _update_setlist_player_info();
    player_._update_next_button_state();
}

void SetlistFlow::store_loaded_length(int setlist, int song, const std::string& path) {
    const double loaded = router_.song_length();
    if (!(loaded > 0)) return;
    std::vector<SetlistSong>& songs = setlists_[static_cast<std::size_t>(setlist)].songs;
    if (song < 0 || song >= static_cast<int>(songs.size())) return;
    SetlistSong& entry = songs[static_cast<std::size_t>(song)];
    // The setlist was edited under the position: another song sits there.
    if (entry.path != path) return;
    if (entry.length && std::fabs(*entry.length - loaded) <= STORED_LENGTH_TOLERANCE_S) return;
    entry.length = loaded;
    entry.length_error = false;
    panel_.save_and_redraw();
}

void SetlistFlow::apply_fixed_transpose(int semitones) {
    // Set for the song just loaded, before it plays: the router's ordinary
    // change would end every sounding note the hard way and cut the
    // previous song's tails.
    try {
        router_.set_transpose_for_new_song(semitones);
    } catch (const std::exception&) {
    }
    const QSignalBlocker block(player_.transpose_control);
    player_.transpose_control->set_value(semitones);
    player_.transpose_control->update();
}

void SetlistFlow::_on_song_finished() {
    const std::string path = router_.current_song_path();
    const double now = mono_now();
    if (_last_song_finished && _last_song_finished->first == path &&
        now - _last_song_finished->second < SONG_FINISHED_DEDUP_SECONDS) {
        log_debug("[UI] song_finished deduped (duplicate emit)");
        return;
    }
    _last_song_finished = std::make_pair(path, now);
    // A song that ended by itself rings out: its tails are not cut.
    router_.ring_out();

    if (!position_._loaded_from_setlist) {
        log_debug("[UI] Song finished, but not started from setlist → ignore.");
        return;
    }
    position_.follow(setlists_);
    if (!position_._current_setlist_index) {
        log_debug("[UI] No current setlist/song indices when song finished.");
        return;
    }
    const int setlist = *position_._current_setlist_index;
    const std::optional<int> count = song_count(setlist);
    if (!count || *count == 0) return;

    const std::optional<int> next = position_.next_song_index;
    if (!next || *next < 0 || *next >= *count) {
        log_debug("[UI] End of setlist reached, nothing more to queue.");
        position_.next_song_index.reset();
        _update_setlist_player_info();
        player_._update_next_button_state();
        return;
    }
    const double gap = setlists_[static_cast<std::size_t>(setlist)].gap_seconds;
    const bool play = settings().continuous_play;
    if (play && gap > 0) {
        log_debug("[UI] Waiting the setlist's gap of " + std::to_string(gap) + " s before the next song.");
        // The gap counts from the song's end as heard, which an output that
        // takes messages early is still to play.
        gap_timer_->start(static_cast<int>(std::ceil((gap + router_.output_lookahead_s()) * 1000.0)));
        return;
    }
    advance(play);
}

void SetlistFlow::advance(bool play) {
    position_.follow(setlists_);
    if (!position_._current_setlist_index) return;
    const int setlist = *position_._current_setlist_index;
    const std::optional<int> count = song_count(setlist);
    const std::optional<int> next = position_.next_song_index;
    if (!count || !next || *next < 0 || *next >= *count) return;
    const std::string next_path = setlists_[static_cast<std::size_t>(setlist)].songs[static_cast<std::size_t>(*next)].path;
    log_debug("[UI] Auto-queue next song from setlist: #" + std::to_string(*next + 1) + " " + next_path);
    _select_setlist_and_song(setlist, *next);
    ringing_out_ = true;
    _on_setlist_song_activated(next_path, setlist, *next, play);
    ringing_out_ = false;
    _update_setlist_player_info();
    player_._update_next_button_state();
}

bool SetlistFlow::waiting_gap() const { return gap_timer_->isActive(); }

void SetlistFlow::gap_over() {
    // Stop, a pause or a song started meanwhile ends the wait.
    if (router_.current_song_start_time() || router_.is_paused()) return;
    advance(settings().continuous_play);
}

void SetlistFlow::_select_setlist_and_song(std::optional<int> setlist, std::optional<int> song) {
    if (setlists_.empty()) return;
    const int row = setlist ? *setlist : panel_.selected_setlist_row();
    if (row < 0 || row >= static_cast<int>(setlists_.size())) return;
    {
        const QSignalBlocker block(panel_.lst_setlists);
        panel_.lst_setlists->setCurrentRow(row);
    }
    panel_._reload_songs(row);
    if (song && *song >= 0 && *song < panel_.lst_songs->count()) {
        panel_.lst_songs->setCurrentRow(*song);
        panel_.lst_songs->scrollToItem(panel_.lst_songs->item(*song), QAbstractItemView::PositionAtCenter);
    }
}

void SetlistFlow::_update_setlist_player_info() {
    if (!position_.setlist_mode || !position_.current_setlist_index) {
        player_.set_next_track(QString());
        player_.lbl_setlist_index->clear();
        return;
    }
    const std::optional<int> count = song_count(position_.current_setlist_index);
    if (!count) return;
    // A song whose row was removed while it played has no place to show.
    const int song = position_.current_song_index.value_or(-1);
    const QString shown = (song >= 0 && song < *count) ? QString::number(song + 1) : QStringLiteral("-");
    player_.lbl_setlist_index->setText(QStringLiteral("%1/%2").arg(shown).arg(*count));
    const std::optional<int> next = position_.next_song_index;
    if (next && *next >= 0 && *next < *count) {
        const Setlist& s = setlists_[static_cast<std::size_t>(*position_.current_setlist_index)];
        player_.set_next_track(QStringLiteral("Next: ") +
                               QString::fromStdString(s.songs[static_cast<std::size_t>(*next)].title));
    } else {
        player_.set_next_track(QString());
    }
}

}  // namespace tolvo

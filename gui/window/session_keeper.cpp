/*
 * Keeps the stored session in step with the window and brings the window back to it at start.
 * After start, a timer calls look every LOOK_INTERVAL_MS. Each look compares current() with the
 * last state written, holds a change as pending until the next look sees it unchanged, and holds
 * back position-only changes of a playing song until PLAYING_POSITION_EVERY_S has passed. restore
 * sets the family levels, finds the stored song by setlist name and path, and has the setlist flow
 * load it, with resumed as the callback that seeks and reapplies mutes. store_now stops the timer
 * and writes one last time.
 */
#include "gui/window/session_keeper.h"

#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <cmath>

#include "core/logging.h"
#include "core/setlists.h"
#include "engine/midi_router.h"
#include "engine/playback_clock.h"
#include "gui/player/channel_table.h"
#include "gui/player/player_controls.h"
#include "gui/setlists/setlist_flow.h"
#include "gui/window/main_window.h"

namespace tolvo {

namespace {

// The setlist row and song row the stored session names now: the stored
// rows when they still hold that setlist and song, else where they moved.
std::optional<std::pair<int, int>> find_song(const std::vector<Setlist>& setlists, const SessionState& s) {
    // The stored song row is kept only when that row still holds the stored path. Otherwise the
    // first row with that path is used.
    const auto song_in = [&](int list) -> std::optional<int> {
        const std::vector<SetlistSong>& songs = setlists[static_cast<std::size_t>(list)].songs;
        if (s.song_index && *s.song_index < static_cast<int>(songs.size()) &&
            songs[static_cast<std::size_t>(*s.song_index)].path == s.song_path)
            return s.song_index;
        for (std::size_t i = 0; i < songs.size(); ++i)
            if (songs[i].path == s.song_path) return static_cast<int>(i);
        return std::nullopt;
    };
    const int count = static_cast<int>(setlists.size());
    // Example: a setlist stored as index 2 named "Gig" that has moved to index 0 fails this check
    // on its name, and the loop below finds it at 0. With duplicate names, the first setlist
    // holding the song wins.
    if (s.setlist_index && *s.setlist_index < count &&
        setlists[static_cast<std::size_t>(*s.setlist_index)].name == s.setlist) {
        if (auto song = song_in(*s.setlist_index)) return std::make_pair(*s.setlist_index, *song);
    }
    for (int i = 0; i < count; ++i)
        if (setlists[static_cast<std::size_t>(i)].name == s.setlist)
            if (auto song = song_in(i)) return std::make_pair(i, *song);
    return std::nullopt;
}

}  // namespace

SessionKeeper::SessionKeeper(MainWindow& window) : QObject(&window), window_(window) {
    timer_ = new QTimer(this);
    timer_->setInterval(LOOK_INTERVAL_MS);
    connect(timer_, &QTimer::timeout, this, &SessionKeeper::look);
}

// The setlist and song fields are filled only for a song loaded from a setlist at a valid index;
// otherwise they keep their defaults. The position is floored, so 12.7 s is stored as 12. Only
// channels in the off_this_song mode count as muted.
SessionState SessionKeeper::current() const {
    SessionState s;
    const MidiRouter& router = window_.router;
    const SetlistPosition& pos = window_.position;
    if (pos._loaded_from_setlist && pos._current_setlist_index && pos._current_song_index &&
        *pos._current_setlist_index >= 0 && *pos._current_setlist_index < static_cast<int>(window_.setlists.size())) {
        s.setlist = window_.setlists[static_cast<std::size_t>(*pos._current_setlist_index)].name;
        s.setlist_index = pos._current_setlist_index;
        s.song_index = pos._current_song_index;
        s.song_path = router.current_song_path();
        // Whole seconds: finer would rewrite the file on every look.
        s.position = std::floor(std::max(0.0, router.song_position()));
    }
    for (int f = 0; f < 8; ++f) s.family[static_cast<std::size_t>(f)] = router.family_volume_value(f);
    for (int ch = 0; ch < ChannelTable::CHANNELS; ++ch)
        s.muted[static_cast<std::size_t>(ch)] =
            window_.table->channel_mode[static_cast<std::size_t>(ch)] == ChannelTable::off_this_song;
    return s;
}

// The family levels are restored even when the song cannot be found or its file is gone.
void SessionKeeper::restore() {
    const std::optional<SessionState> stored = load_session();
    if (!stored) return;
    MidiRouter& router = window_.router;
    for (int f = 0; f < 8; ++f) router.set_family_volume(f, stored->family[static_cast<std::size_t>(f)]);

    const auto found = find_song(window_.setlists, *stored);
    if (found && QFileInfo::exists(QString::fromStdString(stored->song_path))) {
        const auto [list, song] = *found;
        window_.setlist_flow->_select_setlist_and_song(list, song);
        // The rest follows once the song is prepared (off the GUI thread).
        const SessionState state = *stored;
        const int l = list, n = song;
        // The lambda holds its own copy of the state because stored is local and the callback runs
        // later.
        window_.setlist_flow->_on_setlist_song_activated(state.song_path, list, song, false, [this, state, l, n] {
            resumed(state, l, n);
        });
    } else if (!stored->song_path.empty()) {
        log_debug("[SESSION] The stored song is not in its setlist anymore: " + stored->song_path);
    }
}

void SessionKeeper::resumed(const SessionState& stored, int list, int song) {
    MidiRouter& router = window_.router;
    // Another song may have been loaded while this one was prepared; in that case nothing is
    // applied.
    if (router.current_song_path() != stored.song_path) return;
    // A seek happens only for a position inside the song; a position of 0 or one at or past the
    // end leaves the song where it loads.
    if (stored.position > 0 && stored.position < router.song_length()) router.seek(stored.position);
    for (int ch = 0; ch < ChannelTable::CHANNELS; ++ch) {
        if (!stored.muted[static_cast<std::size_t>(ch)]) continue;
        window_.table->channel_mode[static_cast<std::size_t>(ch)] = ChannelTable::off_this_song;
        window_.table->_apply_channel_cell(ch);
    }
    // The song number is shown one-based: row 0 reads as song 1.
    const QString line = QStringLiteral("Resumed at song %1 of %2")
                             .arg(song + 1)
                             .arg(QString::fromStdString(window_.setlists[static_cast<std::size_t>(list)].name));
    log_debug("[SESSION] " + line.toStdString());
    window_.player->lbl_title_dummy->setText(line);
}

void SessionKeeper::start() {
    // The present state is taken as already written, so the first look does not rewrite an
    // unchanged file.
    written_ = current();
    pending_.reset();
    written_at_ = mono_now();
    timer_->start();
}

void SessionKeeper::store_now() {
    // The timer stops first, so no look can write after the final store. written_ changes only
    // when the save succeeds.
    timer_->stop();
    // A song still loading has no place yet; what was stored stays.
    if (window_.setlist_flow->loading()) return;
    const SessionState s = current();
    if (s == written_) return;
    if (save_session(s)) written_ = s;
}

// Example: a slider moved between two looks becomes pending at the first look. If the next look,
// 250 ms later, sees the same state, that state is written; if the slider is still moving, the
// pending state is replaced. While playing, a change in position alone keeps being held back, with
// the pending state kept, until 5 s have passed since the last write.
void SessionKeeper::look() {
    if (window_.setlist_flow->loading()) return;
    const SessionState s = current();
    if (s == written_) {
        pending_.reset();
        return;
    }
    // A change is written once it held still for one look.
    if (!pending_ || *pending_ != s) {
        pending_ = s;
        return;
    }
    SessionState without_position = s;
    without_position.position = written_.position;
    const double now = mono_now();
    if (without_position == written_ && window_.router.is_playing() && now - written_at_ < PLAYING_POSITION_EVERY_S)
        return;
    if (save_session(s)) {
        written_ = s;
        written_at_ = now;
    }
    pending_.reset();
}

}  // namespace tolvo

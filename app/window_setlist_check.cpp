/*
 * Turns the results of the shared setlist check into the rows the window's check dialog shows.
 * setlist_check_row picks one status per song, and window_setlist_checker wraps check_setlist so
 * that each row reaches the dialog's callback as soon as its song has been checked, in setlist
 * order.
 */
#include "app/window_setlist_check.h"

namespace tolvo {

SetlistCheckRow setlist_check_row(const SetlistSongCheck& song, const std::string& title) {
    SetlistCheckRow row;
    row.position = song.position;
    row.path = song.check.path;
    row.title = title;
    // A song that does not play has no length worth keeping.
    if (song.check.ok && song.check.length && *song.check.length > 0) row.length = song.check.length;
    // Order decides the status: missing wins over fails, and fails wins over repaired. A song that
    // loads with the "strict" tier keeps the row's default status.
    if (!song.exists) {
        row.status = SetlistCheckRow::Status::missing;
    } else if (!song.check.ok) {
        row.status = SetlistCheckRow::Status::fails;
        row.detail = song.check.error;
    } else if (song.check.tier != "strict") {
        row.status = SetlistCheckRow::Status::repaired;
        row.detail = song.check.tier;
    }
    if (song.check.lyrics) {
        row.lyrics = song.check.lyrics->lyric_lines > 0;
        row.chords = song.check.lyrics->chords > 0 ? song.check.lyrics->chords_source : "none";
    }
    return row;
}

SetlistChecker window_setlist_checker() {
    return [](const Setlist& setlist, const std::function<void(const SetlistCheckRow&)>& on_row) {
        check_setlist(setlist, LogSink{}, [&](const SetlistSongCheck& song) {
            // Positions count from 1. A position of 0 wraps to a huge index, and so does one past
            // the setlist's end; either one falls back to the path as the title.
            const auto index = static_cast<std::size_t>(song.position - 1);
            on_row(setlist_check_row(song, index < setlist.songs.size() ? setlist.songs[index].title : song.check.path));
        });
    };
}

}  // namespace tolvo

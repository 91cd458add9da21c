// SetlistPanel: the commands on setlists and on songs. Each saves at once
// and redraws both lists; a command without the setlist or rows it needs
// does nothing.

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <algorithm>

#include "core/setlists.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/setlists/song_list_widget.h"
#include "gui/window/user_dialogs.h"

namespace tolvo {

namespace {

// Only the name's last suffix is judged, case-insensitively: "Song.MID" and "a.b.kar" pass, while
// a name with no dot has an empty suffix and fails. The file's content is not read.
bool is_midi_file_name(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mid") || suffix == QLatin1String("midi") || suffix == QLatin1String("kar");
}

// An exact, case-sensitive match against every setlist's name.
bool name_taken(const std::vector<Setlist>& setlists, const std::string& name) {
    return std::any_of(setlists.begin(), setlists.end(), [&](const Setlist& s) { return s.name == name; });
}

// Rows within the setlist, ascending, without repeats.
std::vector<int> valid_rows(std::vector<int> rows, const Setlist& setlist) {
    // For example, {3, 1, 1, -1} for a setlist of 4 songs becomes {1, 3}: sorted, repeats dropped,
    // and rows outside 0..3 removed.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](int r) { return r < 0 || r >= static_cast<int>(setlist.songs.size()); }),
               rows.end());
    return rows;
}

void remove_rows(Setlist& setlist, const std::vector<int>& ascending_rows) {
    // Songs are erased from the highest row down so the lower indices still point at the same
    // songs; for {1, 3}, song 3 goes first, then song 1.
    for (auto it = ascending_rows.rbegin(); it != ascending_rows.rend(); ++it)
        setlist.songs.erase(setlist.songs.begin() + *it);
}

}  // namespace

void SetlistPanel::_add_setlist() {
    const std::optional<QString> name = dialogs_.get_text(window(), QStringLiteral("New setlist"),
                                                          QStringLiteral("Name:"));
    // Cancel, or a name of only spaces, adds nothing. The trimmed name is not checked against
    // existing ones.
    if (!name || name->trimmed().isEmpty()) return;
    setlists_.emplace_back(name->trimmed().toStdString());
    save_and_redraw();
}

void SetlistPanel::_rename_setlist(int row) {
    // A negative row means the setlist currently selected in the list.
    if (row < 0) row = selected_setlist_row();
    Setlist* setlist = setlist_at(row);
    if (!setlist) return;
    const std::optional<QString> name = dialogs_.get_text(window(), QStringLiteral("Rename setlist"),
                                                          QStringLiteral("Name:"),
                                                          QString::fromStdString(setlist->name));
    if (!name || name->trimmed().isEmpty()) return;
    setlist->name = name->trimmed().toStdString();
    save_and_redraw();
    // The setlist is reselected after the redraw so the renamed one stays current.
    select_setlist_row(row);
}

void SetlistPanel::_delete_setlist(int row) {
    if (row < 0) row = selected_setlist_row();
    const Setlist* setlist = setlist_at(row);
    if (!setlist) return;
    // Deleting asks first; clearing a setlist's songs below does not.
    if (!dialogs_.question(window(), QStringLiteral("Delete setlist"),
                           QStringLiteral("Delete setlist '%1'?").arg(QString::fromStdString(setlist->name))))
        return;
    setlists_.erase(setlists_.begin() + row);
    save_and_redraw();
}

void SetlistPanel::_clear_setlist(int row) {
    Setlist* setlist = setlist_at(row);
    if (!setlist) return;
    setlist->songs.clear();
    save_and_redraw();
}

void SetlistPanel::_move_setlist(int from, int to) {
    // Both rows must name setlists. The setlist taken out is inserted at `to` in the shortened
    // vector, so `to` is its final index: moving 0 to 2 in A, B, C gives B, C, A.
    if (from == to || !setlist_at(from) || !setlist_at(to)) return;
    Setlist moved = std::move(setlists_[static_cast<std::size_t>(from)]);
    setlists_.erase(setlists_.begin() + from);
    setlists_.insert(setlists_.begin() + to, std::move(moved));
    save_and_redraw();
    select_setlist_row(to);
}

void SetlistPanel::_duplicate_setlist(int row) {
    const Setlist* source = setlist_at(row);
    if (!source) return;
    const std::string base_name = source->name;
    std::string name = base_name + " (copy)";
    // Tries "Name (copy)", then "Name (copy 2)", "Name (copy 3)" and so on, until no setlist has
    // that name.
    for (int n = 2; name_taken(setlists_, name); ++n) name = base_name + " (copy " + std::to_string(n) + ")";
    // A fixed transpose belongs to the song's place in its own setlist.
    Setlist copy(name);
    copy.gap_seconds = source->gap_seconds;
    // Each song is rebuilt from its path and length only, so the source's other per-song settings
    // are not carried over.
    for (const SetlistSong& song : source->songs) copy.songs.emplace_back(song.path, song.length);
    // The copy goes right after its source and is then selected.
    setlists_.insert(setlists_.begin() + row + 1, std::move(copy));
    save_and_redraw();
    select_setlist_row(row + 1);
}

void SetlistPanel::_set_setlist_gap(int row, double seconds) {
    Setlist* setlist = setlist_at(row);
    if (!setlist) return;
    // A gap out of range is clamped into 0..SETLIST_GAP_MAX_S rather than refused.
    setlist->gap_seconds = std::clamp(seconds, 0.0, SETLIST_GAP_MAX_S);
    save_and_redraw();
}

int SetlistPanel::add_song_files(const QStringList& paths) {
    Setlist* setlist = setlist_at(selected_setlist_row());
    if (!setlist) return 0;
    int added = 0;
    for (const QString& path : paths) {
        // Empty entries, non-MIDI names and folders are skipped. A path that does not exist is
        // still added, and a song already in the setlist is added again.
        if (path.isEmpty() || !is_midi_file_name(path) || QFileInfo(path).isDir()) continue;
        setlist->songs.emplace_back(path.toStdString());
        ++added;
    }
    if (added > 0) save_and_redraw();  // the redraw queues the new lengths
    // The count tells a file drop whether to accept it.
    return added;
}

void SetlistPanel::_add_songs_via_dialog() {
    const Setlist* setlist = setlist_at(selected_setlist_row());
    if (!setlist) return;
    QString folder = QDir::homePath();
    // The dialog opens in the folder of the first song whose file exists, otherwise in the home
    // folder.
    for (const SetlistSong& song : setlist->songs) {
        const QFileInfo info(QString::fromStdString(song.path));
        if (info.exists()) {
            folder = info.absolutePath();
            break;
        }
    }
    const QStringList files = dialogs_.open_files(window(), QStringLiteral("Add MIDI files to setlist"), folder,
                                                  QStringLiteral("MIDI files (*.mid *.midi *.kar);;All files (*.*)"));
    add_song_files(files);
}

void SetlistPanel::_remove_song() {
    const int row = selected_setlist_row();
    Setlist* setlist = setlist_at(row);
    if (!setlist) return;
    // Nothing is removed unless at least one selected row lies within the setlist.
    const std::vector<int> rows = valid_rows(selected_song_rows(), *setlist);
    if (rows.empty()) return;
    remove_rows(*setlist, rows);
    save_and_redraw();
    select_setlist_row(row);
}

void SetlistPanel::_copy_or_move_songs(const std::vector<int>& selected, bool move) {
    const int source_row = selected_setlist_row();
    const Setlist* source = setlist_at(source_row);
    if (!source) return;
    const std::vector<int> rows = valid_rows(selected, *source);
    if (rows.empty()) return;
    QStringList names;
    for (const Setlist& s : setlists_) names << QString::fromStdString(s.name);
    const std::optional<QString> chosen =
        dialogs_.get_item(window(), QStringLiteral("Select target setlist"), QStringLiteral("Target:"), names,
                          source_row);
    if (!chosen) return;
    const auto target = std::find_if(setlists_.begin(), setlists_.end(),
                                     [&](const Setlist& s) { return s.name == chosen->toStdString(); });
    if (target == setlists_.end()) return;
    const std::string source_name = source->name;

    // Copied first: when the target is the source itself, the copies go to
    // its end and the originals are removed after.
    std::vector<SetlistSong> copies;
    // The songs are copied out before inserting, because inserting into the same vector could
    // invalidate references into it.
    for (int r : rows) copies.push_back(source->songs[static_cast<std::size_t>(r)]);
    // A copy's failed-length mark is cleared so its length can be tried again in the target.
    for (SetlistSong& song : copies) song.length_error = false;
    target->songs.insert(target->songs.end(), copies.begin(), copies.end());
    // The rows were found in the source before the copies were appended after them, so they still
    // point at the originals.
    if (move) remove_rows(setlists_[static_cast<std::size_t>(source_row)], rows);

    save_and_redraw();
    // The source is found again by name after the redraw; if none has that name, the first setlist
    // is selected.
    const auto again = std::find_if(setlists_.begin(), setlists_.end(),
                                    [&](const Setlist& s) { return s.name == source_name; });
    select_setlist_row(again == setlists_.end() ? 0 : static_cast<int>(again - setlists_.begin()));
}

void SetlistPanel::_set_fixed_transpose_for_rows(const std::vector<int>& selected, std::optional<int> value) {
    Setlist* setlist = setlist_at(selected_setlist_row());
    if (!setlist) return;
    const std::vector<int> rows = valid_rows(selected, *setlist);
    if (rows.empty()) return;
    // An empty value clears the fixed transpose. A set value is clamped into range before it is
    // written to every chosen row.
    if (value) value = std::clamp(*value, SETLIST_TRANSPOSE_MIN, SETLIST_TRANSPOSE_MAX);
    for (int r : rows) setlist->songs[static_cast<std::size_t>(r)].transpose = value;
    save_and_redraw();
}

void SetlistPanel::_set_fixed_tempo_for_rows(const std::vector<int>& selected, std::optional<int> value) {
    Setlist* setlist = setlist_at(selected_setlist_row());
    if (!setlist) return;
    const std::vector<int> rows = valid_rows(selected, *setlist);
    if (rows.empty()) return;
    // As with transpose: an empty value clears, and a set value is clamped to
    // SETLIST_TEMPO_MIN..SETLIST_TEMPO_MAX.
    if (value) value = std::clamp(*value, SETLIST_TEMPO_MIN, SETLIST_TEMPO_MAX);
    for (int r : rows) setlist->songs[static_cast<std::size_t>(r)].tempo = value;
    save_and_redraw();
}

void SetlistPanel::_reveal_song_in_finder(const std::vector<int>& selected) {
    const Setlist* setlist = setlist_at(selected_setlist_row());
    if (!setlist) return;
    for (int r : valid_rows(selected, *setlist)) {
        const QString path = QString::fromStdString(setlist->songs[static_cast<std::size_t>(r)].path);
        // Each selected song whose file exists is revealed; missing files are skipped without a
        // message.
        if (QFileInfo::exists(path)) dialogs_.reveal_file(path);
    }
}

}  // namespace tolvo

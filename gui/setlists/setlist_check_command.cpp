// SetlistPanel: the pre-flight check of a setlist from its context menu.
// The check runs on a copy; what it learns is applied to the setlists as
// they are when it ends, found by name and path, since the performer may go
// on editing meanwhile.

#include <QListWidget>

#include "core/setlists.h"
#include "gui/setlists/setlist_check_dialog.h"
#include "gui/setlists/setlist_panel.h"
#include "gui/setlists/song_list_widget.h"

namespace tolvo {

namespace {

int index_of(const std::vector<Setlist>& setlists, const std::string& name) {
    for (std::size_t i = 0; i < setlists.size(); ++i)
        if (setlists[i].name == name) return static_cast<int>(i);
    return -1;
}

}  // namespace

SetlistCheckDialog* SetlistPanel::_check_setlist(int row) {
    const Setlist* setlist = setlist_at(row);
    if (!setlist || !setlist_checker) return nullptr;
    auto* dialog = new SetlistCheckDialog(*setlist, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->keep_visible(lst_songs);
    const std::string name = setlist->name;

    connect(dialog, &SetlistCheckDialog::song_chosen, this, [this, dialog, name](int position) {
        const int index = index_of(setlists_, name);
        if (index < 0) return;
        const auto& songs = setlists_[static_cast<std::size_t>(index)].songs;
        std::string path;
        for (const SetlistCheckRow& r : dialog->rows())
            if (r.position == position) path = r.path;
        // The song's place when checked, unless the list changed since.
        int song = position - 1;
        if (song < 0 || song >= static_cast<int>(songs.size()) || songs[static_cast<std::size_t>(song)].path != path) {
            song = -1;
            for (std::size_t i = 0; i < songs.size() && song < 0; ++i)
                if (songs[i].path == path) song = static_cast<int>(i);
        }
        if (song < 0) return;
        select_setlist_row(index);
        lst_songs->clearSelection();
        lst_songs->setCurrentRow(song);
        lst_songs->scrollToItem(lst_songs->item(song), QAbstractItemView::PositionAtCenter);
    });

    connect(dialog, &SetlistCheckDialog::check_finished, this, [this, dialog, name] {
        const int index = index_of(setlists_, name);
        if (index < 0) return;
        bool changed = false;
        for (SetlistSong& song : setlists_[static_cast<std::size_t>(index)].songs) {
            if (song.length && *song.length > 0) continue;
            for (const SetlistCheckRow& r : dialog->rows()) {
                if (r.path == song.path && r.length && *r.length > 0) {
                    song.length = r.length;
                    changed = true;
                    break;
                }
            }
        }
        if (changed) save_and_redraw();
    });

    dialog->show();
    dialog->start(setlist_checker);
    return dialog;
}

}  // namespace tolvo

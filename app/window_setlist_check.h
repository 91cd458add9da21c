#pragma once
// The setlist check of tolvo-check, in the shape the window's check dialog
// shows: one row per song with its status in words the performer acts on.
// Thread use: no shared state; the checker runs on the dialog's thread.

#include "app/setlist_check.h"
#include "gui/setlists/setlist_check_dialog.h"

namespace tolvo {

SetlistCheckRow setlist_check_row(const SetlistSongCheck& song, const std::string& title);

// Checks a setlist as tolvo-check --setlist does; the loader's lines are
// not logged, the window shows the outcome instead.
SetlistChecker window_setlist_checker();

}  // namespace tolvo

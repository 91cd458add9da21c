#pragma once
// How the window's tables behave (their colours come from window_theme.h).
//
// Thread: GUI thread only.

class QTableWidget;

namespace tolvo {

// A table that only shows and takes clicks: no editing, selection, keyboard
// focus, scroll bars or row numbers. The window's tables are read at a
// glance on stage, and a stray key press must not land in one of them.
void make_display_only(QTableWidget* table);

}  // namespace tolvo

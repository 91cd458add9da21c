#pragma once
// The window's plain dark look: a dark palette, the program's slider look,
// and the two button styles the Play button switches between.
//
// Thread: GUI thread only.

#include <QString>

class QTableWidget;
class QWidget;

namespace tolvo {

struct ButtonStyles {
    QString normal;
    QString active;  // the Play button while a song plays
};

// Dark palette and the window-wide style sheet on `window`.
void apply_dark_window_style(QWidget* window);

ButtonStyles dark_button_styles();

// A table that only shows and takes clicks: no editing, selection, keyboard
// focus, scroll bars or row numbers. The window's tables are read at a
// glance on stage, and a stray key press must not land in one of them.
void make_display_only(QTableWidget* table);

// True when `window`'s palette is dark (its Window colour's value below 128).
bool is_dark(const QWidget* window);

}  // namespace tolvo

#pragma once
// Labels whose text comes from outside the program: a song's file name, a
// setlist's name, a version sent by the update server, a port's name. Such
// a text is shown as it is written (never as markup: a file called
// "<b>bold.mid" is not bold), and however long it is it never widens the
// window: it takes the room the layout gives and ends in "…" when it does
// not fit, the whole text in its tooltip.
//
// Thread: GUI thread only.

class QLabel;

namespace tolvo {

void show_outside_text(QLabel* label);

}  // namespace tolvo

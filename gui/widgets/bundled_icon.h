#pragma once
// Button icons drawn from the SVG files compiled into the program, so that
// no button's symbol depends on the fonts a desktop happens to have.
//
// Thread: GUI thread only (paints pixmaps).

#include <QColor>
#include <QIcon>
#include <QString>

namespace tolvo {

// The icon `name` (a file name under resources/icons, without ".svg"),
// drawn in `colour` so that it reads on the button's background in either
// theme; a null icon when there is no such file.
QIcon bundled_icon(const QString& name, const QColor& colour);

}  // namespace tolvo

#include "gui/widgets/bundled_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace tolvo {

QIcon bundled_icon(const QString& name, const QColor& colour) {
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!renderer.isValid()) return {};
    QIcon icon;
    // The sizes buttons ask for at scale 1 and 2; others are scaled from these.
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // The files are drawn in black; the shape keeps its alpha and takes
        // the theme's colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace tolvo

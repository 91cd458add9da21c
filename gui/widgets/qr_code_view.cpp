/*
 * Keeps an optional QR matrix built from a text and paints it in whole-pixel modules. set_text
 * replaces the matrix and asks for a new layout and a repaint. The size hints, module_px and
 * painting all derive from the module count including the quiet zone on both sides, so with no
 * code every size is 0 and nothing is painted.
 */
#include "gui/widgets/qr_code_view.h"

#include <QPainter>
#include <algorithm>

namespace tolvo {

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

bool QrCodeView::set_text(const std::string& text) {
    // Empty text clears the code without encoding; a text qr_matrix cannot encode also leaves no
    // code, which the return value reports.
    matrix_ = text.empty() ? std::nullopt : qr_matrix(text);
    updateGeometry();
    update();
    return matrix_.has_value() || text.empty();
}

int QrCodeView::modules_with_quiet_zone() const {
    return matrix_ ? matrix_->size + 2 * QrMatrix::QUIET_ZONE : 0;
}

int QrCodeView::module_px() const {
    const int modules = modules_with_quiet_zone();
    if (modules == 0) return 0;
    // Floor division, then at least 1: with 37 modules in a 300 by 250 widget, 250 / 37 gives 6 px
    // per module.
    return std::max(1, std::min(width(), height()) / modules);
}

QSize QrCodeView::sizeHint() const {
    const int side = modules_with_quiet_zone() * PREFERRED_MODULE_PX;
    return {side, side};
}

QSize QrCodeView::minimumSizeHint() const {
    const int side = modules_with_quiet_zone() * MIN_MODULE_PX;
    return {side, side};
}

void QrCodeView::paintEvent(QPaintEvent*) {
    if (!matrix_) return;
    QPainter painter(this);
    // Whole pixels per module and no smoothing: blurred module edges are
    // what makes a code on a screen hard to read.
    const int module = module_px();
    const int side = modules_with_quiet_zone() * module;
    // Centres the square. In the example above, 222 px are drawn and the 28 px lost to flooring
    // split 14 on each side.
    const QPoint origin((width() - side) / 2, (height() - side) / 2);
    painter.fillRect(QRect(origin, QSize(side, side)), Qt::white);
    const int inset = QrMatrix::QUIET_ZONE * module;
    for (int y = 0; y < matrix_->size; ++y) {
        for (int x = 0; x < matrix_->size; ++x) {
            if (matrix_->is_dark(x, y))
                painter.fillRect(origin.x() + inset + x * module, origin.y() + inset + y * module, module, module,
                                 Qt::black);
        }
    }
}

}  // namespace tolvo

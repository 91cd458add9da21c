#include "gui/widgets/toggle_switch.h"

#include <QColor>
#include <QPainter>

namespace tolvo {

namespace {
constexpr qreal TRACK_RADIUS = 8.0;
constexpr qreal KNOB_DIAMETER = 12.0;
constexpr qreal KNOB_Y = 2.0;
constexpr qreal KNOB_X_ON = 10.0;
constexpr qreal KNOB_X_OFF = 2.0;
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent) { setFixedSize(WIDTH, HEIGHT); }

void ToggleSwitch::paintEvent(QPaintEvent* /*event*/) {
    const bool on = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    painter.setBrush(QColor(on ? "#2e9afe" : "#777"));
    painter.drawRoundedRect(QRectF(0, 0, WIDTH, HEIGHT), TRACK_RADIUS, TRACK_RADIUS);

    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(on ? KNOB_X_ON : KNOB_X_OFF, KNOB_Y, KNOB_DIAMETER, KNOB_DIAMETER));
}

// The style's click area is its own indicator box, which does not match what
// we paint (it can be narrower than the track); the whole switch is the target.
bool ToggleSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

}  // namespace tolvo

#include "gui/player/pickup_slider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace tolvo {

PickupSlider::PickupSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void PickupSlider::set_fader_mark(std::optional<int> position) {
    if (position == mark_) return;
    mark_ = position;
    update();
}

void PickupSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (!mark_) return;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The handle's centre travels over the groove less one handle length;
    // the mark uses the same span so it lines up with where the handle would be.
    const int span = groove.width() - handle.width();
    const int x = groove.left() + handle.width() / 2 +
                  QStyle::sliderPositionFromValue(minimum(), maximum(), *mark_, span, opt.upsideDown);
    QPainter p(this);
    // A bold mark in a colour no other part of the slider uses, readable in
    // both themes from where the performer stands.
    p.setPen(QPen(QColor(MARK_COLOUR), MARK_WIDTH, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(x, rect().top() + 1, x, rect().bottom() - 1);
}

}  // namespace tolvo

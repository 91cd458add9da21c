/*
 * Builds a minus / value / plus capsule that holds a tempo scale in percent, clamped to 25..200,
 * with the song's beats per minute shown under it. Both buttons auto-repeat and step the value by
 * one through set_value, which is the only method that changes _value. set_value refreshes the
 * label before emitting valueChanged, so the label shows the new figure even when the caller has
 * blocked signals. A double click on the label is caught by this widget's event filter and resets
 * the value to 100. set_bpm changes only the second line of the label and never emits.
 */
#include "gui/player/tempo_control.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "gui/widgets/repeat_button.h"

namespace tolvo {

namespace {
constexpr int LABEL_WIDTH = 64;
// Faster than transpose: the range is 175 steps.
constexpr int REPEAT_INTERVAL_MS = 60;
}  // namespace

TempoControl::TempoControl(QWidget* parent) : QWidget(parent) {
    // When held, each button repeats every 60 ms, so sweeping all 175 steps from 25 to 200 takes
    // about 10.5 s.
    btn_down = make_repeat_button(QStringLiteral("\u2212"), REPEAT_INTERVAL_MS, this);
    btn_up = make_repeat_button(QStringLiteral("+"), REPEAT_INTERVAL_MS, this);
    lbl_value = new QLabel(this);
    lbl_value->setAlignment(Qt::AlignCenter);
    lbl_value->setFixedWidth(LABEL_WIDTH);
    lbl_value->setToolTip(QStringLiteral("Tempo: double-click for 100 %"));
    // The label's double clicks reach eventFilter below, because QLabel has no click signal of its
    // own.
    lbl_value->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(btn_down);
    layout->addWidget(lbl_value);
    layout->addWidget(btn_up);

    connect(btn_down, &QPushButton::clicked, this, [this] { set_value(_value - 1); });
    connect(btn_up, &QPushButton::clicked, this, [this] { set_value(_value + 1); });
    // Both calls need the children to exist: update_label writes to the label, and apply_style
    // styles all three parts.
    update_label();
    apply_style();
}

void TempoControl::set_value(int value) {
    // For example, 210 becomes 200; if the value is already 200, nothing is emitted and the label
    // is left as it is.
    const int clamped = std::clamp(value, MIN_VALUE, MAX_VALUE);
    if (clamped == _value) return;
    _value = clamped;
    update_label();
    emit valueChanged(_value);
}

void TempoControl::set_bpm(double bpm) {
    // The tempo is kept in tenths, so 120.54 bpm gives 1205 and 120 gives 1200. Zero, negative,
    // NaN or infinite input gives 0, which hides the bpm line.
    const int tenths = bpm > 0 && std::isfinite(bpm) ? static_cast<int>(std::lround(bpm * 10.0)) : 0;
    if (tenths == _bpm_tenths) return;
    _bpm_tenths = tenths;
    update_label();
}

bool TempoControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbl_value && event->type() == QEvent::MouseButtonDblClick) {
        reset();
        // Returning true consumes the double click, so nothing else handles it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TempoControl::update_label() {
    // At 85 % with 1205 tenths, the text reads "85 %" and then "120.5 bpm" on a second line. At
    // 1200 tenths there is no remainder, so it prints "120 bpm" with no decimal.
    QString text = QStringLiteral("%1 %").arg(_value);
    // Whole beats are enough on stage, but a scaled tempo is rarely whole.
    if (_bpm_tenths > 0) text += QStringLiteral("\n%1 bpm").arg(_bpm_tenths / 10.0, 0, 'f', _bpm_tenths % 10 ? 1 : 0);
    lbl_value->setText(text);
}

void TempoControl::apply_style(const QString& btn_bg, const QString& btn_fg, const QString& border) {
    // The same capsule as the transpose control: the inner edges stay open.
    const QString colours = QStringLiteral("background-color: %1; color: %2;").arg(btn_bg, btn_fg);
    const QString edge = QStringLiteral("1px solid %1").arg(border);
    const QString hover = QStringLiteral("QPushButton:hover { background-color: #3eaeff; }");
    btn_down->setStyleSheet(
        QStringLiteral("QPushButton { %1 padding: 2px 10px; border: %2; border-right: none; "
                       "border-top-left-radius: 10px; border-bottom-left-radius: 10px; "
                       "border-top-right-radius: 0px; border-bottom-right-radius: 0px; } %3")
            .arg(colours, edge, hover));
    lbl_value->setStyleSheet(QStringLiteral("QLabel { %1 padding: 0px; border-radius: 0px; border-top: %2; "
                                            "border-bottom: %2; border-left: none; border-right: none; "
                                            "font-size: 11px; }")
                                 .arg(colours, edge));
    btn_up->setStyleSheet(QStringLiteral("QPushButton { %1 padding: 2px 10px; border: %2; border-left: none; "
                                         "border-top-right-radius: 10px; border-bottom-right-radius: 10px; "
                                         "border-top-left-radius: 0px; border-bottom-left-radius: 0px; } %3")
                              .arg(colours, edge, hover));
}

}  // namespace tolvo

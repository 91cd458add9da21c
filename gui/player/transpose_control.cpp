/*
 * Builds the minus / value / plus capsule for a semitone offset clamped to -11..11. Both buttons
 * auto-repeat and step the value through _on_down and _on_up into setValue. setValue refreshes the
 * label even when the clamped value is unchanged, and emits valueChanged only when the value
 * differs. reset goes back to 0, and apply_style can restyle the three children at any time.
 */
#include "gui/player/transpose_control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "gui/widgets/repeat_button.h"

namespace tolvo {

namespace {
constexpr int LABEL_WIDTH = 25;
// Holding sweeps the whole range in about two seconds.
constexpr int REPEAT_INTERVAL_MS = 80;
}  // namespace

TransposeControl::TransposeControl(QWidget* parent) : QWidget(parent) {
    btn_down = make_repeat_button(QStringLiteral("\u2212"), REPEAT_INTERVAL_MS, this);
    btn_up = make_repeat_button(QStringLiteral("+"), REPEAT_INTERVAL_MS, this);

    lbl_value = new QLabel(this);
    lbl_value->setAlignment(Qt::AlignCenter);
    lbl_value->setFixedWidth(LABEL_WIDTH);
    lbl_value->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(btn_down);
    layout->addWidget(lbl_value);
    layout->addWidget(btn_up);

    // Auto-repeat emits clicked on every repeat, so holding a button steps on.
    connect(btn_down, &QPushButton::clicked, this, &TransposeControl::_on_down);
    connect(btn_up, &QPushButton::clicked, this, &TransposeControl::_on_up);

    // Writes the starting 0 into the label before apply_style gives the three children their
    // capsule look.
    _update_label();
    apply_style();
}

void TransposeControl::setValue(int value) {
    const int clamped = std::clamp(value, MIN_VALUE, MAX_VALUE);
    // Refreshing the label here too keeps it correct after a repeated call. That includes an
    // out-of-range value that clamps to the current one, such as 15 while already at 11.
    if (clamped == _value) {
        _update_label();
        return;
    }
    _value = clamped;
    _update_label();
    emit valueChanged(_value);
}

void TransposeControl::reset() { set_value(0); }

void TransposeControl::_on_down() { set_value(_value - 1); }

void TransposeControl::_on_up() { set_value(_value + 1); }

void TransposeControl::_update_label() {
    const QString number = QString::number(_value);
    // Positive offsets get an explicit sign: 3 shows as "+3", -3 as "-3" and 0 as "0".
    lbl_value->setText(_value > 0 ? QLatin1Char('+') + number : number);
}

void TransposeControl::apply_style(const QString& btn_bg, const QString& btn_fg, const QString& border) {
    // The shorthand border comes first so that the one-sided "none" after it
    // wins; the inner edges stay open and the three parts read as one capsule.
    const QString colours = QStringLiteral("background-color: %1; color: %2;").arg(btn_bg, btn_fg);
    const QString edge = QStringLiteral("1px solid %1").arg(border);
    const QString hover = QStringLiteral("QPushButton:hover { background-color: #3eaeff; }");

    btn_down->setStyleSheet(
        QStringLiteral("QPushButton { %1 padding: 2px 10px; border: %2; border-right: none; "
                       "border-top-left-radius: 10px; border-bottom-left-radius: 10px; "
                       "border-top-right-radius: 0px; border-bottom-right-radius: 0px; } %3")
            .arg(colours, edge, hover));
    lbl_value->setStyleSheet(QStringLiteral("QLabel { %1 padding: 0px; border-radius: 0px; border-top: %2; "
                                            "border-bottom: %2; border-left: none; border-right: none; }")
                                 .arg(colours, edge));
    btn_up->setStyleSheet(QStringLiteral("QPushButton { %1 padding: 2px 10px; border: %2; border-left: none; "
                                         "border-top-right-radius: 10px; border-bottom-right-radius: 10px; "
                                         "border-top-left-radius: 0px; border-bottom-left-radius: 0px; } %3")
                              .arg(colours, edge, hover));
}

}  // namespace tolvo

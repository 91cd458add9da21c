/*
 * Builds a fixed-width push button, owned by parent, that repeats after a fixed delay while held
 * and then every interval_ms.
 */
#include "gui/widgets/repeat_button.h"

#include <QPushButton>

namespace tolvo {

namespace {
constexpr int BUTTON_WIDTH = 30;
// Long enough that a single click never repeats.
constexpr int REPEAT_DELAY_MS = 350;
}  // namespace

QPushButton* make_repeat_button(const QString& text, int interval_ms, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFixedWidth(BUTTON_WIDTH);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(REPEAT_DELAY_MS);
    button->setAutoRepeatInterval(interval_ms);
    button->setContentsMargins(0, 0, 0, 0);
    return button;
}

}  // namespace tolvo

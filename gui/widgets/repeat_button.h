#pragma once
// A narrow step button ("+" or "−") that steps on while held: one click
// never repeats, holding sweeps on every `interval_ms`.
//
// Thread: GUI thread only.

class QPushButton;
class QString;
class QWidget;

namespace tolvo {

QPushButton* make_repeat_button(const QString& text, int interval_ms, QWidget* parent);

}  // namespace tolvo

/*
 * Shows a large dot whose colour follows the timing level of a summary, with a tooltip that gives
 * the figures. show_summary does nothing unless the message count has changed, and it restyles
 * only when the level changes.
 */
#include "gui/player/timing_light.h"

namespace tolvo {

TimingLight::TimingLight(QWidget* parent) : QLabel(parent) {
    setText(QStringLiteral("\u25CF"));
    setAlignment(Qt::AlignCenter);
    // Seen from a metre away on a dark stage, not a dot to squint at.
    setFixedSize(30, 30);
    // shown_messages_ starts at the largest possible count, so this first call with zero messages
    // passes the check and sets the grey colour and the "nothing played yet" tooltip.
    show_summary(TimingSummary{});
}

QString TimingLight::color_of(TimingLevel level) {
    switch (level) {
        case TimingLevel::good: return QStringLiteral("#2ecc40");
        case TimingLevel::fair: return QStringLiteral("#ffb000");
        case TimingLevel::poor: return QStringLiteral("#ff4136");
        case TimingLevel::none: break;
    }
    return QStringLiteral("#808080");
}

QString TimingLight::tooltip_of(const TimingSummary& s) {
    if (s.messages == 0) return QStringLiteral("Timing: nothing played yet");
    return QStringLiteral("Timing of this song: median %1 ms, p99 %2 ms, max %3 ms\n%4 of %5 messages later than %6 ms")
        .arg(s.median_ms, 0, 'f', 2)
        .arg(s.p99_ms, 0, 'f', 2)
        .arg(s.max_ms, 0, 'f', 2)
        .arg(s.late)
        .arg(s.messages)
        .arg(TimingHealth::LATE_MS, 0, 'f', 0);
}

void TimingLight::show_summary(const TimingSummary& s) {
    if (s.messages == shown_messages_) return;
    shown_messages_ = s.messages;
    const TimingLevel level = TimingHealth::level(s);
    // The empty-stylesheet test covers the first call: there level_ and the computed level are
    // both none, and without this test the colour would never be set.
    if (level != level_ || styleSheet().isEmpty()) {
        level_ = level;
        setStyleSheet(QStringLiteral("color: %1; font-size: 28px;").arg(color_of(level)));
    }
    setToolTip(tooltip_of(s));
}

}  // namespace tolvo

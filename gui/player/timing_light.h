#pragma once
// The player's timing health light: green while the current song's messages
// leave the playback worker on time, amber once one is later than a
// millisecond, red once one is later than five. The tooltip gives the
// figures, so a performer can tell a busy machine from a fault at a glance.
//
// Thread: GUI only.

#include <QLabel>

#include "engine/timing_health.h"

namespace tolvo {

class TimingLight : public QLabel {
    Q_OBJECT

public:
    explicit TimingLight(QWidget* parent = nullptr);

    // Shows `s`; cheap when nothing changed, so the refresh may call it often.
    void show_summary(const TimingSummary& s);
    TimingLevel level() const noexcept { return level_; }

    static QString color_of(TimingLevel level);
    static QString tooltip_of(const TimingSummary& s);

private:
    TimingLevel level_ = TimingLevel::none;
    std::uint64_t shown_messages_ = ~std::uint64_t{0};
};

}  // namespace tolvo

#include "midi/beat_clock.h"

#include <algorithm>
#include <cmath>

namespace tolvo {

namespace {
constexpr double DEFAULT_TEMPO_US = 500000.0;

// Seconds between two ticks at `tempo_us` microseconds per quarter.
double tick_seconds(double tempo_us) noexcept {
    const double fastest = 60e6 / CLOCK_MAX_BPM;
    if (!(tempo_us > fastest)) tempo_us = tempo_us > 0.0 ? fastest : DEFAULT_TEMPO_US;
    return tempo_us * 1e-6 / CLOCK_TICKS_PER_QUARTER;
}
}  // namespace

std::vector<double> beat_clock_times(const std::vector<TempoPoint>& tempos, double end) {
    std::vector<double> ticks;
    if (!(end >= 0.0) || !std::isfinite(end)) return ticks;
    // Walks the tempo map segment by segment, carrying the position in ticks
    // (fractional) from one segment to the next; each tick's time is computed
    // from its segment's start, so rounding does not add up over a song.
    double seg_start = 0.0;
    double tempo_us = DEFAULT_TEMPO_US;
    double pos = 0.0;  // ticks elapsed at seg_start
    double next_k = 0.0;  // the first tick not placed yet
    std::size_t next = 0;
    for (;;) {
        // Several changes at one time: the last one is in force.
        while (next < tempos.size() && tempos[next].time <= seg_start) tempo_us = tempos[next++].tempo;
        const double seg_end = next < tempos.size() ? std::min(tempos[next].time, end) : end;
        const bool last_segment = seg_end >= end;
        const double step = tick_seconds(tempo_us);
        // A tick on a segment's border is placed once, in whichever segment
        // the rounding puts it.
        for (double k = std::max(next_k, std::ceil(pos - 1e-9));; k += 1.0) {
            const double t = seg_start + (k - pos) * step;
            if (last_segment ? t > end + 1e-9 : t >= seg_end) break;
            if (ticks.size() >= CLOCK_MAX_TICKS) return ticks;
            ticks.push_back(t);
            next_k = k + 1.0;
        }
        if (last_segment) return ticks;
        pos += (seg_end - seg_start) / step;
        seg_start = seg_end;
    }
}

std::size_t beat_clock_resume_index(const std::vector<double>& ticks, double start) noexcept {
    // A start a hair after a tick (a position computed back from the clock)
    // still counts as on it.
    const auto first = std::lower_bound(ticks.begin(), ticks.end(), start - 1e-9);
    auto index = static_cast<std::size_t>(first - ticks.begin());
    const std::size_t per = CLOCK_TICKS_PER_SIXTEENTH;
    index = (index + per - 1) / per * per;
    return std::min(index, ticks.size());
}

}  // namespace tolvo

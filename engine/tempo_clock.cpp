#include "engine/tempo_clock.h"

#include <algorithm>
#include <cmath>

#include "engine/playback_clock.h"

namespace tolvo {

int clamp_tempo_percent(int percent) noexcept {
    return std::clamp(percent, TEMPO_PERCENT_MIN, TEMPO_PERCENT_MAX);
}

std::int64_t TempoLine::due_ns(double t) const noexcept {
    // The offset from the anchor is scaled, not the song time itself, so a
    // line anchored late in a long song keeps nanosecond resolution.
    return anchor_ns + seconds_to_ns((t - anchor_t) / scale);
}

double TempoLine::position_at(std::int64_t ns) const noexcept {
    return anchor_t + static_cast<double>(ns - anchor_ns) * 1e-9 * scale;
}

double RunClock::position_at(std::int64_t ns) const noexcept { return line_at(ns).position_at(ns); }

void RunClock::change_scale(std::int64_t at_ns, double scale) noexcept {
    if (switch_ns != NO_SWITCH) {
        if (at_ns == switch_ns) {
            // A second change before the first took effect: same point, new scale.
            after.scale = scale;
            return;
        }
        // A switch already passed becomes the start of the map; one still
        // ahead of this change never takes effect.
        if (at_ns > switch_ns) before = after;
    }
    TempoLine next;
    next.anchor_ns = at_ns;
    next.anchor_t = before.position_at(at_ns);
    next.scale = scale;
    switch_ns = at_ns;
    after = next;
}

void PublishedClock::write(bool valid, const RunClock& c) noexcept {
    // Odd while the fields change; the release fence orders the odd count
    // before the field stores for a reader that sees any of them.
    const std::uint32_t s = seq_.load(std::memory_order_relaxed);
    seq_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    valid_.store(valid, std::memory_order_relaxed);
    before_ns_.store(c.before.anchor_ns, std::memory_order_relaxed);
    before_t_.store(c.before.anchor_t, std::memory_order_relaxed);
    before_scale_.store(c.before.scale, std::memory_order_relaxed);
    switch_ns_.store(c.switch_ns, std::memory_order_relaxed);
    after_ns_.store(c.after.anchor_ns, std::memory_order_relaxed);
    after_t_.store(c.after.anchor_t, std::memory_order_relaxed);
    after_scale_.store(c.after.scale, std::memory_order_relaxed);
    seq_.store(s + 2, std::memory_order_release);
}

void PublishedClock::publish(const RunClock& clock) noexcept { write(true, clock); }

void PublishedClock::clear() noexcept { write(false, RunClock{}); }

bool PublishedClock::read(RunClock& c) const noexcept {
    for (;;) {
        const std::uint32_t s1 = seq_.load(std::memory_order_acquire);
        if (s1 & 1) continue;
        const bool valid = valid_.load(std::memory_order_relaxed);
        c.before.anchor_ns = before_ns_.load(std::memory_order_relaxed);
        c.before.anchor_t = before_t_.load(std::memory_order_relaxed);
        c.before.scale = before_scale_.load(std::memory_order_relaxed);
        c.switch_ns = switch_ns_.load(std::memory_order_relaxed);
        c.after.anchor_ns = after_ns_.load(std::memory_order_relaxed);
        c.after.anchor_t = after_t_.load(std::memory_order_relaxed);
        c.after.scale = after_scale_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (seq_.load(std::memory_order_relaxed) == s1) return valid;
    }
}

}  // namespace tolvo

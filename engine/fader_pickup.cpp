#include "engine/fader_pickup.h"

#include <cstdlib>

namespace tolvo {

void FaderPickup::set_enabled(bool enabled) noexcept {
    enabled_ = enabled;
    // Turning pickup on must not strand a fader that was driving the mix.
    if (enabled)
        for (State& s : faders_) s.has_control = true;
}

void FaderPickup::release(int fader) noexcept {
    if (!valid(fader) || !enabled_) return;
    faders_[static_cast<std::size_t>(fader)].has_control = false;
}

bool FaderPickup::on_fader(int fader, int value, int current) noexcept {
    if (!valid(fader)) return false;
    State& s = faders_[static_cast<std::size_t>(fader)];
    const int previous = s.position;
    s.position = value;
    if (!enabled_ || s.has_control) return s.has_control = true;
    // A fast move can jump past the value between two messages; having been
    // on the other side of it counts as passing through.
    const bool near = std::abs(value - current) <= CATCH_RANGE;
    const bool crossed = previous >= 0 && (previous - current) * (value - current) < 0;
    s.has_control = near || crossed;
    return s.has_control;
}

std::optional<int> FaderPickup::waiting_position(int fader) const noexcept {
    if (!valid(fader)) return std::nullopt;
    const State& s = faders_[static_cast<std::size_t>(fader)];
    if (s.has_control || s.position < 0) return std::nullopt;
    return s.position;
}

}  // namespace tolvo

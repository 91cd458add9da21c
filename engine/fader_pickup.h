#pragma once
// Soft takeover of the control surface's faders.
//
// A hardware fader keeps its physical position while the family volume it
// drives changes elsewhere (the window's slider, the web remote). Taking its
// next message as the new volume would jump the mix the moment the fader is
// touched. So after a change from elsewhere a fader is "released": it only
// takes control again once it reaches the current value (within CATCH_RANGE
// steps) or moves across it between two of its messages.
//
// At program start every fader has control: nothing has changed elsewhere
// yet, and a first touch then behaves as without pickup.
//
// Thread: GUI only (the event pump and the window).

#include <array>
#include <optional>

namespace tolvo {

class FaderPickup {
public:
    static constexpr int FADERS = 8;
    static constexpr int CATCH_RANGE = 2;

    // Off: every fader message takes control at once.
    void set_enabled(bool enabled) noexcept;
    bool enabled() const noexcept { return enabled_; }

    // The family's value was changed by something other than its fader.
    void release(int fader) noexcept;

    // A message of fader `fader` at `value` while the family stands at
    // `current`. True when the fader has control and its value is to be
    // taken; false while it still has to pick the value up.
    bool on_fader(int fader, int value, int current) noexcept;

    // Where the fader last was while it has not picked the value up; empty
    // when it has control or its position is unknown.
    std::optional<int> waiting_position(int fader) const noexcept;

private:
    struct State {
        bool has_control = true;
        int position = -1;  // last value the fader sent, -1 unknown
    };
    static bool valid(int fader) noexcept { return fader >= 0 && fader < FADERS; }

    bool enabled_ = true;
    std::array<State, FADERS> faders_{};
};

}  // namespace tolvo

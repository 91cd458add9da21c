#pragma once
// The one clock of song playback, and the worker's precise wait.
//
// Every song position in the program is computed on mono_now(): the playback
// worker's deadlines, current_song_start_time, the window's position display
// and the lyrics server. steady_clock (CLOCK_MONOTONIC) does not jump when the
// wall clock is set, which on stage matters more than absolute dates.

#include <atomic>
#include <cstdint>

namespace tolvo {

// Seconds on the monotonic clock. Thread: any.
double mono_now() noexcept;
std::int64_t mono_now_ns() noexcept;

inline std::int64_t seconds_to_ns(double s) noexcept {
    return static_cast<std::int64_t>(s * 1e9 + (s >= 0 ? 0.5 : -0.5));
}

// What prepare_playback_thread managed to get from the system.
struct PlaybackThreadSetup {
    bool timer_slack_set = false;
    bool realtime = false;
};

// The worker's real-time priority when nothing says otherwise: above every
// ordinary thread, below the audio servers that run their own threads high.
inline constexpr int DEFAULT_WORKER_PRIORITY = 40;

// Names the calling thread "tolvo-playback", asks for the tightest timer
// slack and, where permitted, real-time FIFO scheduling at `priority`.
// Falls back quietly: an ordinary user on an ordinary desktop still plays,
// only with looser wake-ups. The environment variable TOLVO_NO_REALTIME=1
// skips the real-time request. Thread: the playback worker, once at its
// start.
PlaybackThreadSetup prepare_playback_thread(int priority = DEFAULT_WORKER_PRIORITY) noexcept;

// Waits for absolute deadlines on the monotonic clock, in slices of at most
// `max_slice_ns` (the stop flag is looked at between slices), sleeping with
// absolute-deadline sleeps and covering the last stretch, whose length tracks
// the system's observed wake-up lateness, with a short spin. Not thread-safe:
// one waiter per worker. Allocates nothing.
class PrecisionWaiter {
public:
    static constexpr std::int64_t DEFAULT_MAX_SLICE_NS = 20'000'000;  // 20 ms

    explicit PrecisionWaiter(std::int64_t max_slice_ns = DEFAULT_MAX_SLICE_NS) noexcept;

    // Returns true when the deadline was reached, false when `stop` was set
    // first. A deadline in the past returns true at once.
    bool wait_until(std::int64_t deadline_ns, const std::atomic<bool>& stop) noexcept;
    // The same, also giving up (false) once `generation` has moved away from
    // `seen`: a live tempo change moves the deadline. It is looked at as
    // often as the stop flag.
    bool wait_until(std::int64_t deadline_ns, const std::atomic<bool>& stop,
                    const std::atomic<std::uint32_t>& generation, std::uint32_t seen) noexcept;

    // The current length of the spin at the end of a wait.
    std::int64_t spin_window_ns() const noexcept { return spin_window_ns_; }

    // Bounds of the spin window. The floor covers the cost of a wake-up on a
    // quiet machine; the ceiling keeps a busy-wait from ever costing more than
    // a few tenths of a percent of a core between events.
    static constexpr std::int64_t MIN_SPIN_NS = 20'000;
    static constexpr std::int64_t MAX_SPIN_NS = 150'000;

private:
    template <class Interrupted>
    bool wait(std::int64_t deadline_ns, Interrupted interrupted) noexcept;
    void note_oversleep(std::int64_t late_ns) noexcept;

    std::int64_t max_slice_ns_;
    std::int64_t spin_window_ns_ = 80'000;
    std::int64_t oversleep_avg_ns_ = 40'000;
};

}  // namespace tolvo

#pragma once
// How late the current song's messages leave the playback worker: a
// histogram of fixed counters that the worker bumps without allocating or
// locking, and a summary the window reads for its health light.
//
// Thread: record() from the playback worker only (one writer at a time);
// reset() from the GUI thread while no worker runs; summary() from any
// thread (a reading taken during a run may be a few messages behind).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tolvo {

struct TimingSummary {
    std::uint64_t messages = 0;
    std::uint64_t late = 0;  // left more than LATE_MS after their time
    double median_ms = 0.0;
    double p99_ms = 0.0;
    double max_ms = 0.0;
};

enum class TimingLevel { none, good, fair, poor };

class TimingHealth {
public:
    static constexpr double LATE_MS = 1.0;  // above this a message counts as late
    static constexpr double POOR_MS = 5.0;  // one message this late is audible
    // 10 µs buckets up to 20 ms; later sends share the last bucket and are
    // still told exactly by the maximum.
    static constexpr std::int64_t BUCKET_NS = 10'000;
    static constexpr std::size_t BUCKETS = 2'000;

    TimingHealth() noexcept { reset(); }

    void reset() noexcept;
    void record(std::int64_t lateness_ns) noexcept;
    TimingSummary summary() const noexcept;

    // Green while every message left within LATE_MS, red once one was later
    // than POOR_MS, amber between; none before the first message.
    static TimingLevel level(const TimingSummary& s) noexcept;

private:
    std::array<std::atomic<std::uint32_t>, BUCKETS> buckets_;
    std::atomic<std::uint64_t> messages_{0};
    std::atomic<std::uint64_t> late_{0};
    std::atomic<std::int64_t> max_ns_{0};
};

}  // namespace tolvo

#include "engine/timing_health.h"

#include <algorithm>
#include <cmath>

namespace tolvo {

namespace {
constexpr std::int64_t LATE_NS = static_cast<std::int64_t>(TimingHealth::LATE_MS * 1e6);
double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }
}  // namespace

void TimingHealth::reset() noexcept {
    for (auto& b : buckets_) b.store(0, std::memory_order_relaxed);
    late_.store(0, std::memory_order_relaxed);
    max_ns_.store(0, std::memory_order_relaxed);
    messages_.store(0, std::memory_order_release);
}

void TimingHealth::record(std::int64_t lateness_ns) noexcept {
    // Early wake-ups are on time as far as a listener can tell.
    const std::int64_t ns = std::max<std::int64_t>(lateness_ns, 0);
    const std::size_t i = std::min(static_cast<std::size_t>(ns / BUCKET_NS), BUCKETS - 1);
    // One writer: plain read-modify-write pairs, published to readers by the
    // release on the message count.
    buckets_[i].store(buckets_[i].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (ns > LATE_NS) late_.store(late_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (ns > max_ns_.load(std::memory_order_relaxed)) max_ns_.store(ns, std::memory_order_relaxed);
    messages_.store(messages_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

TimingSummary TimingHealth::summary() const noexcept {
    TimingSummary s;
    s.messages = messages_.load(std::memory_order_acquire);
    if (s.messages == 0) return s;
    s.late = late_.load(std::memory_order_relaxed);
    s.max_ms = ms(max_ns_.load(std::memory_order_relaxed));
    std::uint64_t counted = 0;
    for (const auto& b : buckets_) counted += b.load(std::memory_order_relaxed);
    // Ranks of the median and p99 among what the buckets hold; each is told
    // by its bucket's upper edge, never above the true maximum.
    const auto rank = [counted](double q) {
        return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(counted))));
    };
    const std::uint64_t want_median = rank(0.5), want_p99 = rank(0.99);
    std::uint64_t seen = 0;
    bool median_done = false;
    for (std::size_t i = 0; i < BUCKETS; ++i) {
        seen += buckets_[i].load(std::memory_order_relaxed);
        const double edge = std::min(ms(static_cast<std::int64_t>(i + 1) * BUCKET_NS), s.max_ms);
        if (!median_done && seen >= want_median) {
            s.median_ms = edge;
            median_done = true;
        }
        if (seen >= want_p99) {
            s.p99_ms = edge;
            break;
        }
    }
    return s;
}

TimingLevel TimingHealth::level(const TimingSummary& s) noexcept {
    if (s.messages == 0) return TimingLevel::none;
    if (s.max_ms > POOR_MS) return TimingLevel::poor;
    if (s.late > 0) return TimingLevel::fair;
    return TimingLevel::good;
}

}  // namespace tolvo

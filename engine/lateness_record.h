#pragma once
// How late each send of the worker left against the time it was meant to
// leave, for tools and tests: room is made before a run, the worker fills it
// without allocating, and it is read once the worker has ended.
//
// Thread: reset and samples while no worker runs; add on the worker.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvo {

class LatenessRecord {
public:
    // Room for `capacity` sends of the next runs (0 switches recording off).
    void reset(std::size_t capacity) {
        ns_.assign(capacity, 0);
        count_.store(0, std::memory_order_release);
    }
    void add(std::int64_t lateness_ns) noexcept {
        const std::size_t i = count_.load(std::memory_order_relaxed);
        if (i >= ns_.size()) return;
        ns_[i] = lateness_ns;
        count_.store(i + 1, std::memory_order_release);
    }
    // In sending order.
    std::vector<std::int64_t> samples() const {
        const std::size_t n = std::min(count_.load(std::memory_order_acquire), ns_.size());
        return std::vector<std::int64_t>(ns_.begin(), ns_.begin() + static_cast<std::ptrdiff_t>(n));
    }

private:
    std::vector<std::int64_t> ns_;
    std::atomic<std::size_t> count_{0};
};

}  // namespace tolvo

#pragma once
// Bounded multi-producer, single-consumer ring of fixed-size records.
//
// Producers (the playback worker and the GUI thread) claim a slot with one
// compare-and-swap and publish it with a release store: no lock, no
// allocation, no waiting. A full ring refuses the record. Each producer's
// records come out in the order it pushed them.
//
// The consumer is one thread. It stops at a slot that is claimed but not yet
// published; the producer that publishes it afterwards sees the consumer's
// sleep flag (CommandWriter) and wakes it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace tolvo {

template <typename T>
class MpscRing {
    static_assert(std::is_trivially_copyable<T>::value, "records are copied bytewise");

public:
    // `capacity` is rounded up to a power of two.
    explicit MpscRing(std::size_t capacity) {
        std::size_t n = 2;
        while (n < capacity) n <<= 1;
        mask_ = n - 1;
        slots_.reset(new Slot[n]);
        for (std::size_t i = 0; i < n; ++i) slots_[i].seq.store(i, std::memory_order_relaxed);
    }

    std::size_t capacity() const noexcept { return mask_ + 1; }

    // Thread: any producer.
    bool try_push(const T& value) noexcept {
        std::size_t pos = head_.load(std::memory_order_relaxed);
        Slot* slot;
        for (;;) {
            slot = &slots_[pos & mask_];
            const std::size_t seq = slot->seq.load(std::memory_order_acquire);
            const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
            if (diff == 0) {
                if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
            } else if (diff < 0) {
                return false;  // full
            } else {
                pos = head_.load(std::memory_order_relaxed);
            }
        }
        slot->value = value;
        slot->seq.store(pos + 1, std::memory_order_release);
        return true;
    }

    // Thread: the consumer only.
    bool try_pop(T& out) noexcept {
        Slot& slot = slots_[tail_ & mask_];
        const std::size_t seq = slot.seq.load(std::memory_order_acquire);
        if (static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(tail_ + 1) < 0) return false;
        out = slot.value;
        slot.seq.store(tail_ + mask_ + 1, std::memory_order_release);
        ++tail_;
        return true;
    }

private:
    struct Slot {
        std::atomic<std::size_t> seq{0};
        T value;
    };

    std::unique_ptr<Slot[]> slots_;
    std::size_t mask_ = 0;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::size_t tail_ = 0;
};

}  // namespace tolvo

#pragma once
// The router's event queue: from the controller-input thread and the
// playback worker to the GUI thread's event pump.
//
// Each producer has its own bounded single-producer/single-consumer ring, so
// that neither producer ever waits, locks or allocates. The one consumer (the
// pump on the GUI thread) merges the rings by a sequence number taken at
// insertion, so entries are handed on oldest first across both producers.
// A full ring drops the new entry and counts it; the pump reports the count.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "midi/midi_message.h"

namespace tolvo {

// A bounded lock-free ring for one producer thread and one consumer thread.
// Capacity must be a power of two. Storage is allocated once, at construction.
template <typename T, std::size_t Capacity>
class SpscRing {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    SpscRing() : slots_(new T[Capacity]) {}
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    // Producer side. False when the ring is full (the value is not stored).
    bool push(const T& value) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_cache_ == Capacity) {
            tail_cache_ = tail_.load(std::memory_order_acquire);
            if (head - tail_cache_ == Capacity) return false;
        }
        slots_[head & (Capacity - 1)] = value;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: the oldest entry, or null when empty.
    const T* front() noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_cache_) {
            head_cache_ = head_.load(std::memory_order_acquire);
            if (tail == head_cache_) return nullptr;
        }
        return &slots_[tail & (Capacity - 1)];
    }
    void pop() noexcept { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Entries present at this moment; exact for the consumer, a snapshot for
    // anyone else.
    std::size_t size() const noexcept {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }
    static constexpr std::size_t capacity() noexcept { return Capacity; }

private:
    std::unique_ptr<T[]> slots_;
    // Producer and consumer indices on their own cache lines, each with a
    // private copy of the other side's index, so the two threads touch a
    // shared line only when the cached view runs out.
    alignas(64) std::atomic<std::size_t> head_{0};
    std::size_t tail_cache_ = 0;
    alignas(64) std::atomic<std::size_t> tail_{0};
    std::size_t head_cache_ = 0;
};

enum class EventSource : std::uint8_t {
    nano,            // a message from the controller input
    qmidi_playback,  // a message the playback worker has just sent
};

struct RouterEvent {
    std::uint64_t seq = 0;
    EventSource source = EventSource::nano;
    MidiMessage msg;
};

class RouterEventQueue {
public:
    // A 10 ms pump sees at most a few hundred played messages even in dense
    // songs; the playback ring holds several seconds of them, so only a GUI
    // thread that stalls for that long loses entries.
    static constexpr std::size_t PLAYBACK_CAPACITY = 16384;
    static constexpr std::size_t NANO_CAPACITY = 2048;

    // Thread: the controller-input thread (one at a time).
    bool push_nano(const MidiMessage& msg) noexcept { return push(nano_, dropped_nano_, EventSource::nano, msg); }
    // Thread: the playback worker (one at a time).
    bool push_playback(const MidiMessage& msg) noexcept {
        return push(playback_, dropped_playback_, EventSource::qmidi_playback, msg);
    }

    // Thread: the consumer. Hands every entry present when the call begins to
    // `handler`, oldest first; entries added meanwhile wait for the next call.
    // Returns the number handed on.
    template <typename Handler>
    std::size_t drain(Handler&& handler) {
        std::size_t left_nano = nano_.size();
        std::size_t left_play = playback_.size();
        std::size_t n = 0;
        while (left_nano || left_play) {
            const RouterEvent* a = left_nano ? nano_.front() : nullptr;
            const RouterEvent* b = left_play ? playback_.front() : nullptr;
            const bool take_nano = a && (!b || a->seq < b->seq);
            const RouterEvent ev = take_nano ? *a : *b;
            if (take_nano) {
                nano_.pop();
                --left_nano;
            } else {
                playback_.pop();
                --left_play;
            }
            ++n;
            handler(ev);
        }
        return n;
    }

    std::size_t size() const noexcept { return nano_.size() + playback_.size(); }
    // The sequence number the next entry will get: every entry queued so far
    // has a smaller one. Thread: any.
    std::uint64_t next_seq() const noexcept { return next_seq_.load(std::memory_order_acquire); }
    std::uint64_t dropped_nano() const noexcept { return dropped_nano_.load(std::memory_order_relaxed); }
    std::uint64_t dropped_playback() const noexcept { return dropped_playback_.load(std::memory_order_relaxed); }

private:
    template <typename Ring>
    bool push(Ring& ring, std::atomic<std::uint64_t>& dropped, EventSource source, const MidiMessage& msg) noexcept {
        RouterEvent ev;
        ev.seq = next_seq_.fetch_add(1, std::memory_order_relaxed);
        ev.source = source;
        ev.msg = msg;
        if (ring.push(ev)) return true;
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    std::atomic<std::uint64_t> next_seq_{0};
    std::atomic<std::uint64_t> dropped_nano_{0};
    std::atomic<std::uint64_t> dropped_playback_{0};
    SpscRing<RouterEvent, NANO_CAPACITY> nano_;
    SpscRing<RouterEvent, PLAYBACK_CAPACITY> playback_;
};

}  // namespace tolvo

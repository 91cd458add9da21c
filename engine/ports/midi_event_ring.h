#pragma once
// The hand-over from the thread that sends (whoever holds the router's output
// lock: one producer at a time) to a JACK process callback (the consumer): a
// preallocated ring of variable-length records, each a MIDI message of any
// length with the time it is due.
//
// Unlike a plain queue, the consumer may leave a record in place (a message
// due in a later cycle) and take later ones past it (messages that go out at
// once), so every record carries a "done" mark the consumer sets; the space
// of a leading run of done records is handed back with reclaim().
//
// Thread: push() from the producer only; snapshot(), scan() and reclaim()
// from the consumer only. Neither side allocates, locks or waits.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolvo {

class MidiEventRing {
public:
    enum class Kind : std::uint8_t {
        padding = 0,    // fills the end of the buffer before a record that wraps
        immediate = 1,  // goes out at the start of the next cycle
        scheduled = 2,  // goes out at the frame of its due time
    };

    struct Segment {
        const std::uint8_t* data;
        std::size_t size;
    };

    // One record as the consumer sees it during a scan.
    class Record {
    public:
        Kind kind() const noexcept;
        std::int64_t due_ns() const noexcept;
        const std::uint8_t* data() const noexcept;
        std::size_t size() const noexcept;
        // Position in the ring's sequence: later records have larger ones.
        std::uint64_t position() const noexcept { return position_; }
        void mark_done() noexcept;

    private:
        friend class MidiEventRing;
        std::uint8_t* header_ = nullptr;
        std::uint64_t position_ = 0;
    };

    // `capacity` bytes of records (rounded up to 16); one record takes its
    // message's size plus 16 to 31 bytes.
    explicit MidiEventRing(std::size_t capacity);
    MidiEventRing(const MidiEventRing&) = delete;
    MidiEventRing& operator=(const MidiEventRing&) = delete;

    // Appends one record made of the bytes of `segments` in order. False when
    // there is no room (the consumer has fallen behind, or the message is
    // larger than the ring).
    bool push(Kind kind, std::int64_t due_ns, const Segment* segments, std::size_t count) noexcept;

    // The end of what the producer has published, as a position: scans stop
    // there, so that several scans of one cycle see the same records, and a
    // producer may note it to refer to "every record pushed so far".
    std::uint64_t snapshot() const noexcept { return head_.load(std::memory_order_acquire); }

    // Calls f(Record&) for every record not yet done, oldest first, up to `end`.
    template <typename F>
    void scan(std::uint64_t end, F&& f) noexcept {
        std::uint64_t pos = tail_.load(std::memory_order_relaxed);
        while (pos < end) {
            Record r;
            r.header_ = at(pos);
            r.position_ = pos;
            const std::size_t footprint = footprint_of(r.header_);
            if (!is_done(r.header_)) f(r);
            pos += footprint;
        }
    }

    // Hands the space of the leading done records back to the producer.
    void reclaim() noexcept;

    std::size_t capacity() const noexcept { return capacity_; }

private:
    static constexpr std::size_t HEADER = 16;
    std::uint8_t* at(std::uint64_t pos) const noexcept { return buffer_.get() + pos % capacity_; }
    static std::size_t footprint_of(const std::uint8_t* header) noexcept;
    static bool is_done(const std::uint8_t* header) noexcept;

    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    // Running byte counts; the producer owns head_, the consumer tail_.
    alignas(64) std::atomic<std::uint64_t> head_{0};
    alignas(64) std::atomic<std::uint64_t> tail_{0};
};

}  // namespace tolvo

#pragma once
// The parent's end of the command stream: a preallocated ring that any
// thread may put records into, and one writer thread that moves them into
// the stream to the child.
//
// put() never blocks, never allocates and never throws; a record that
// cannot be queued (ring full, writer shut down, child gone) is dropped and
// counted. The writer thread keeps an overflow buffer of its own, so a child
// that is still loading its SoundFont does not make senders drop: records
// wait in the buffer until the child reads them.
//
// While records flow the writer polls the ring every millisecond, so put() makes
// no system call; after two idle seconds it sleeps, and the first put()
// after that wakes it through a pipe.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "synth/command_ring.h"
#include "synth/synth_channel.h"

namespace tolvo {

class CommandWriter {
public:
    // Takes ownership of `fd` (a connected stream socket).
    explicit CommandWriter(int fd, std::size_t ring_capacity = 4096);
    ~CommandWriter();
    CommandWriter(const CommandWriter&) = delete;
    CommandWriter& operator=(const CommandWriter&) = delete;

    // Thread: any.
    bool put(const CommandRecord& rec) noexcept;

    // Stops accepting records, writes out what is queued for at most
    // `flush`, ends the writer thread and closes the stream, which the child
    // reads as end of file. Idempotent. Thread: the owner.
    void shutdown(std::chrono::milliseconds flush) noexcept;

    // The child has gone: drop everything from now on. Thread: any.
    void mark_dead() noexcept { dead_.store(true); }
    bool dead() const noexcept { return dead_.load(); }
    std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

    // Bytes the overflow buffer may hold before records stay in the ring
    // (and new ones are dropped once it is full as well).
    static constexpr std::size_t MAX_BACKLOG_BYTES = 16u << 20;

private:
    void run() noexcept;
    void wake() noexcept;

    MpscRing<CommandRecord> ring_;
    int fd_;
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::atomic<bool> sleeping_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> dead_{false};
    std::atomic<bool> accepting_{true};
    std::atomic<std::int64_t> flush_deadline_ms_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::thread thread_;
    bool shut_down_ = false;
};

}  // namespace tolvo

#include "synth/command_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

namespace tolvo {
namespace {

#if defined(MSG_NOSIGNAL)
constexpr int SEND_FLAGS = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
constexpr int SEND_FLAGS = MSG_DONTWAIT;
#endif

// While messages flow, the writer looks at the ring on a short timer rather
// than being woken: a wake-up is a system call in the sender (about 5 us
// here), and on a busy machine it can hand the core to the writer in the
// middle of the playback worker's send (outliers near 1 ms were measured).
// One millisecond adds half that on average, less than FluidSynth's own
// block of 64 frames (1.45 ms) at which it applies events anyway, and costs
// about 2 % of a core while a song plays.
constexpr long ACTIVE_POLL_NS = 1'000'000;
// After this long without a record the writer sleeps until a sender wakes it.
constexpr std::int64_t LINGER_MS = 2000;
// Deep sleep still looks now and then, so that nothing could stall for good.
constexpr int DEEP_POLL_MS = 500;

void make_pipe(int& r, int& w) {
    int fds[2] = {-1, -1};
    if (::pipe(fds) == 0) {
        for (int fd : fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    r = fds[0];
    w = fds[1];
}

}  // namespace

CommandWriter::CommandWriter(int fd, std::size_t ring_capacity) : ring_(ring_capacity), fd_(fd) {
    make_pipe(wake_read_, wake_write_);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

CommandWriter::~CommandWriter() { shutdown(std::chrono::milliseconds(0)); }

bool CommandWriter::put(const CommandRecord& rec) noexcept {
    if (!accepting_.load(std::memory_order_relaxed) || dead_.load(std::memory_order_relaxed) ||
        !ring_.try_push(rec)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Both sides touch the flag with a read-modify-write, which always sees
    // the latest value: either the writer, going to sleep, finds this record
    // when it re-checks the ring, or this exchange finds the flag it set.
    if (sleeping_.exchange(false, std::memory_order_acq_rel)) wake();
    return true;
}

void CommandWriter::wake() noexcept {
    const char byte = 1;
    // A full wake pipe already holds a wake-up; nothing else can go wrong.
    if (::write(wake_write_, &byte, 1) < 0) {
    }
}

void CommandWriter::shutdown(std::chrono::milliseconds flush) noexcept {
    if (shut_down_) return;
    shut_down_ = true;
    accepting_.store(false);
    flush_deadline_ms_.store(monotonic_ms() + flush.count());
    stopping_.store(true);
    wake();
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    ::close(wake_read_);
    ::close(wake_write_);
    fd_ = wake_read_ = wake_write_ = -1;
}

void CommandWriter::run() noexcept {
    std::vector<std::uint8_t> backlog;
    std::size_t sent = 0;  // bytes of backlog already written
    CommandRecord rec;
    auto append = [this, &backlog](const CommandRecord& r) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
        try {
            backlog.insert(backlog.end(), p, p + sizeof r);
        } catch (...) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
        }
    };
    auto room = [&] { return backlog.size() - sent < MAX_BACKLOG_BYTES; };

    std::int64_t last_record_ms = monotonic_ms();
    for (;;) {
        // With the backlog at its limit, records wait in the ring and new
        // ones are dropped there: a child that never reads must not eat
        // the parent's memory.
        const std::size_t before = backlog.size();
        while (room() && ring_.try_pop(rec)) append(rec);
        if (backlog.size() != before) last_record_ms = monotonic_ms();
        if (dead_.load()) {
            while (ring_.try_pop(rec)) dropped_.fetch_add(1, std::memory_order_relaxed);
            backlog.clear();
            sent = 0;
        }
        if (sent < backlog.size()) {
            const ssize_t n = ::send(fd_, backlog.data() + sent, backlog.size() - sent, SEND_FLAGS);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                dead_.store(true);  // the child closed its end or ended
                continue;
            }
            if (sent == backlog.size()) {
                backlog.clear();
                sent = 0;
            }
        }

        const bool idle = backlog.empty();
        const std::int64_t now = monotonic_ms();
        pollfd fds[2] = {{wake_read_, POLLIN, 0}, {fd_, POLLOUT, 0}};
        const nfds_t nfds = idle ? 1 : 2;

        if (stopping_.load()) {
            const std::int64_t left = flush_deadline_ms_.load() - now;
            if (dead_.load() || left <= 0 || (idle && !ring_.try_pop(rec))) break;
            if (idle) {
                append(rec);
                continue;
            }
            ::poll(fds, nfds, static_cast<int>(left));
        } else if (now - last_record_ms < LINGER_MS) {
#if defined(__linux__)
            const timespec interval{0, ACTIVE_POLL_NS};
            ::ppoll(fds, nfds, &interval, nullptr);
#else
            ::poll(fds, nfds, 1);
#endif
        } else {
            // Deep sleep: announce it, so that the next sender wakes us
            // (see put() for why the ring is checked once more).
            sleeping_.exchange(true, std::memory_order_acq_rel);
            if (room() && ring_.try_pop(rec)) {
                sleeping_.store(false);
                append(rec);
                last_record_ms = monotonic_ms();
                continue;
            }
            ::poll(fds, nfds, DEEP_POLL_MS);
            sleeping_.store(false);
        }
        char drain[64];
        while (::read(wake_read_, drain, sizeof drain) > 0) {
        }
    }
}

}  // namespace tolvo

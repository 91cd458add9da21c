#include "synth/command_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tolvo {
namespace {

#if defined(MSG_NOSIGNAL)
constexpr int SEND_FLAGS = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
constexpr int SEND_FLAGS = MSG_DONTWAIT;
#endif

// Long enough not to cost anything, short enough that a lost wake-up (which
// the sleep flag protocol rules out) could never stall the channel for good.
constexpr int IDLE_POLL_MS = 500;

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
    // Pairs with the fence in run(): either the writer sees this record when
    // it re-checks the ring, or this thread sees that it went to sleep.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_relaxed) && sleeping_.exchange(false)) wake();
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

    for (;;) {
        // With the backlog at its limit, records wait in the ring and new
        // ones are dropped there: a child that never reads must not eat
        // the parent's memory.
        while (room() && ring_.try_pop(rec)) append(rec);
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
        int timeout = IDLE_POLL_MS;
        if (stopping_.load()) {
            const std::int64_t left = flush_deadline_ms_.load() - monotonic_ms();
            if (dead_.load() || left <= 0) break;
            if (idle) {
                if (!ring_.try_pop(rec)) break;  // everything written
                append(rec);
                continue;
            }
            timeout = static_cast<int>(left);
        }

        // Asleep in poll either way: a producer must wake us when it queues
        // something, also while we wait for the child to read the backlog.
        sleeping_.store(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (room() && ring_.try_pop(rec)) {
            sleeping_.store(false);
            append(rec);
            continue;
        }
        pollfd fds[2] = {{wake_read_, POLLIN, 0}, {fd_, POLLOUT, 0}};
        ::poll(fds, idle ? 1 : 2, timeout);
        sleeping_.store(false);
        char drain[64];
        while (::read(wake_read_, drain, sizeof drain) > 0) {
        }
    }
}

}  // namespace tolvo

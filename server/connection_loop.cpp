#include "server/connection_loop.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvo {
namespace {

constexpr std::string_view HEADER_END = "\r\n\r\n";

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

int accept_nonblocking(int listen_fd, sockaddr_storage& from) {
    socklen_t len = sizeof from;
#ifdef __linux__
    // One call instead of three: the flags come with the socket.
    return ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
    const int fd = ::accept(listen_fd, reinterpret_cast<sockaddr*>(&from), &len);
    if (fd >= 0) set_nonblocking(fd);
    return fd;
#endif
}

std::array<std::uint8_t, 16> address_key(const sockaddr_storage& from) {
    std::array<std::uint8_t, 16> key{};
    if (from.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(from);
        std::memcpy(key.data(), &a.sin_addr, sizeof a.sin_addr);
    } else if (from.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
        std::memcpy(key.data(), &a.sin6_addr, sizeof a.sin6_addr);
    }
    return key;
}

int poll_timeout_ms(ConnectionLoop::Clock::time_point now, ConnectionLoop::Clock::time_point until) {
    if (until <= now) return 0;
    // Rounded up, so that a deadline is never polled for just before it passes.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
    return static_cast<int>(std::min<long long>((us + 999) / 1000, 60'000));
}

}  // namespace

ConnectionLoop::ConnectionLoop(int listen_fd, Answerer answer, Limits limits)
    : listen_fd_(listen_fd), answer_(std::move(answer)), limits_(limits), slots_(limits.max_connections) {
    if (::pipe(wake_) == 0) {
        set_nonblocking(wake_[0]);
        set_nonblocking(wake_[1]);
    }
    fds_.reserve(limits_.max_connections + 2);
    polled_.reserve(limits_.max_connections);
}

ConnectionLoop::~ConnectionLoop() {
    for (Connection& c : slots_) close_connection(c);
    for (const int fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
}

void ConnectionLoop::stop() {
    stopping_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

bool ConnectionLoop::run() {
    set_nonblocking(listen_fd_);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next_deadline = now + std::chrono::seconds(60);
        fds_.clear();
        polled_.clear();
        fds_.push_back(pollfd{wake_[0], POLLIN, 0});
        fds_.push_back(pollfd{listen_fd_, POLLIN, 0});
        for (Connection& c : slots_) {
            if (c.fd < 0) continue;
            if (c.deadline <= now) {
                close_connection(c);
                continue;
            }
            next_deadline = std::min(next_deadline, c.deadline);
            fds_.push_back(pollfd{c.fd, static_cast<short>(c.writing ? POLLOUT : POLLIN), 0});
            polled_.push_back(&c);
        }

        const int ready = ::poll(fds_.data(), fds_.size(), poll_timeout_ms(now, next_deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready == 0 || stopping_) continue;

        const Clock::time_point woke = Clock::now();
        for (std::size_t i = 0; i < polled_.size(); ++i) {
            const short events = fds_[i + 2].revents;
            if (events == 0) continue;
            Connection& c = *polled_[i];
            if (c.writing) {
                on_writable(c);
            } else {
                on_readable(c, woke);
            }
        }
        // New connections last: room is made among the ones already read.
        if ((fds_[1].revents & (POLLERR | POLLNVAL)) != 0) return false;
        if ((fds_[1].revents & POLLIN) != 0 && !accept_all(woke)) return false;
    }
    return true;
}

bool ConnectionLoop::accept_all(Clock::time_point now) {
    for (;;) {
        sockaddr_storage from{};
        const int fd = accept_nonblocking(listen_fd_, from);
        if (fd < 0) {
            if (errno == EINTR) continue;
            // Out of descriptors or a connection that vanished in the queue:
            // the listening socket is still good.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EMFILE ||
                errno == ENFILE || errno == ENOBUFS || errno == ENOMEM || errno == EPERM || errno == EPROTO) {
                return true;
            }
            return false;
        }
        const std::array<std::uint8_t, 16> address = address_key(from);
        make_room(address);
        Connection* c = free_slot();
        c->fd = fd;
        c->address = address;
        c->serial = ++accepted_;
        c->deadline = now + limits_.read_budget;
        c->in.clear();
        c->out.clear();
        c->sent = 0;
        c->writing = false;
        ++open_;
    }
}

ConnectionLoop::Connection* ConnectionLoop::free_slot() {
    for (Connection& c : slots_) {
        if (c.fd < 0) return &c;
    }
    return nullptr;  // make_room() keeps one free
}

void ConnectionLoop::make_room(const std::array<std::uint8_t, 16>& address) {
    std::size_t same = 0;
    for (const Connection& c : slots_) {
        if (c.fd >= 0 && c.address == address) ++same;
    }
    if (same >= limits_.max_per_address) drop_slowest(&address);
    if (open_ >= limits_.max_connections) drop_slowest(nullptr);
}

void ConnectionLoop::drop_slowest(const std::array<std::uint8_t, 16>* address) {
    // A connection still reading has had the longest to send its request;
    // one being answered is dropped only when no reader is left.
    Connection* slowest = nullptr;
    for (Connection& c : slots_) {
        if (c.fd < 0 || (address != nullptr && c.address != *address)) continue;
        if (slowest == nullptr || (slowest->writing && !c.writing) ||
            (slowest->writing == c.writing && c.serial < slowest->serial)) {
            slowest = &c;
        }
    }
    if (slowest != nullptr) close_connection(*slowest);
}

void ConnectionLoop::on_readable(Connection& c, Clock::time_point now) {
    char buf[4096];
    bool complete = false;
    for (;;) {
        const std::size_t room = limits_.max_request_bytes - c.in.size();
        const ssize_t n = ::recv(c.fd, buf, std::min(sizeof buf, room), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            // Closed or failed before the request was whole.
            close_connection(c);
            return;
        }
        const std::size_t searched_from = c.in.size() >= 3 ? c.in.size() - 3 : 0;
        c.in.append(buf, static_cast<std::size_t>(n));
        if (c.in.find(HEADER_END, searched_from) != std::string::npos ||
            c.in.size() >= limits_.max_request_bytes) {
            complete = true;
            break;
        }
    }
    if (!complete) return;

    answer_(c.in, c.out);
    if (c.out.empty()) {
        close_connection(c);
        return;
    }
    c.writing = true;
    c.sent = 0;
    c.deadline = now + limits_.write_budget;
    on_writable(c);
}

void ConnectionLoop::on_writable(Connection& c) {
    while (c.sent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) {
            c.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the rest when it has room
        break;
    }
    close_connection(c);
}

void ConnectionLoop::close_connection(Connection& c) {
    if (c.fd < 0) return;
    ::close(c.fd);
    c.fd = -1;
    c.writing = false;
    --open_;
}

}  // namespace tolvo

#include "server/connection_loop.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvo {
namespace {

// Where the request's header block ends (its length), or npos while it is
// incomplete. Lines may end in CRLF or in a bare LF, so the block ends at
// the first empty line either way.
std::size_t header_block_length(std::string_view in) {
    for (std::size_t lf = in.find('\n'); lf != std::string_view::npos; lf = in.find('\n', lf + 1)) {
        if (lf + 1 < in.size() && in[lf + 1] == '\n') return lf + 2;
        if (lf + 2 < in.size() && in[lf + 1] == '\r' && in[lf + 2] == '\n') return lf + 3;
    }
    return std::string_view::npos;
}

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

// Tags of the two sockets that are not connections; a connection's event
// carries its slot's address.
constexpr std::uint64_t WAKE_TAG = 0;
constexpr std::uint64_t LISTEN_TAG = 1;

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
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    by_address_.reserve(limits_.max_connections);
}

ConnectionLoop::~ConnectionLoop() {
    for (Connection& c : slots_) close_connection(c);
    for (const int fd : {wake_[0], wake_[1], epoll_fd_}) {
        if (fd >= 0) ::close(fd);
    }
}

void ConnectionLoop::stop() {
    stopping_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

bool ConnectionLoop::run() {
    if (epoll_fd_ < 0) return false;
    set_nonblocking(listen_fd_);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = WAKE_TAG;
    epoll_event listening{};
    listening.events = EPOLLIN;
    listening.data.u64 = LISTEN_TAG;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_[0], &wake) != 0 ||
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &listening) != 0) {
        return false;
    }
    std::vector<epoll_event> ready_events(limits_.max_connections + 2);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next_deadline = now + std::chrono::seconds(60);
        for (Connection& c : slots_) {
            if (c.fd < 0) continue;
            if (c.deadline <= now) {
                close_connection(c);
                continue;
            }
            next_deadline = std::min(next_deadline, c.deadline);
        }

        const int ready = ::epoll_wait(epoll_fd_, ready_events.data(), static_cast<int>(ready_events.size()),
                                       poll_timeout_ms(now, next_deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready == 0 || stopping_) continue;

        const Clock::time_point woke = Clock::now();
        std::uint32_t listen_events = 0;
        for (int i = 0; i < ready; ++i) {
            const epoll_event& e = ready_events[static_cast<std::size_t>(i)];
            if (e.data.u64 == WAKE_TAG) continue;
            if (e.data.u64 == LISTEN_TAG) {
                listen_events = e.events;
                continue;
            }
            // Closed earlier in this round (its socket left the list with
            // it, but this event was already taken).
            Connection& c = *static_cast<Connection*>(e.data.ptr);
            if (c.fd < 0) continue;
            if (c.writing) {
                on_writable(c, woke);
            } else {
                on_readable(c, woke);
            }
        }
        // New connections last: room is made among the ones already read.
        if ((listen_events & EPOLLERR) != 0) return false;
        if ((listen_events & EPOLLIN) != 0 && !accept_all(woke)) return false;
    }
    return true;
}

bool ConnectionLoop::accept_all(Clock::time_point now) {
    // A flood of new connections is taken in batches, so that the
    // connections already open are served between them.
    for (std::size_t taken = 0; taken < ACCEPT_BATCH; ++taken) {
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
        if (!make_room(address, now)) {
            ::close(fd);
            continue;
        }
        Connection* c = free_slot();
        c->fd = fd;
        c->address = address;
        c->serial = ++accepted_;
        c->deadline = now + limits_.read_budget;
        c->in.clear();
        c->out.clear();
        c->sent = 0;
        c->writing = false;
        c->watching_out = false;
        c->keep = false;
        c->served = 0;
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = c;
        if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &e) != 0) {
            ::close(fd);
            c->fd = -1;
            continue;
        }
        ++open_;
    }
    return true;
}

ConnectionLoop::Connection* ConnectionLoop::free_slot() {
    for (Connection& c : slots_) {
        if (c.fd < 0) return &c;
    }
    return nullptr;  // make_room() keeps one free
}

bool ConnectionLoop::make_room(const std::array<std::uint8_t, 16>& address, Clock::time_point now) {
    std::size_t same = 0;
    for (const Connection& c : slots_) {
        if (c.fd >= 0 && c.address == address) ++same;
    }
    if (same >= limits_.max_per_address && !drop_one(&address, now)) return false;
    if (open_ >= limits_.max_connections && !drop_one(nullptr, now)) return false;
    return true;
}

// Lower goes first; -1 is never dropped.
int ConnectionLoop::drop_rank(const Connection& c, Clock::time_point now) const {
    if (c.served >= 2 && now - c.answered < POLLING_GAP && !c.writing) return -1;
    if (c.writing) return 0;          // its reader does not take the answer
    if (c.in.empty() && c.served == 0) return 1;  // said nothing yet
    if (!c.in.empty()) return 2;      // a request dripping in
    return 3;                         // idle between requests
}

bool ConnectionLoop::drop_one(const std::array<std::uint8_t, 16>* address, Clock::time_point now) {
    // Connections per address, counted only when a cap is reached: the open
    // slots sorted by address, so that each address is one run.
    by_address_.clear();
    for (Connection& c : slots_) {
        if (c.fd >= 0 && (address == nullptr || c.address == *address)) by_address_.push_back(&c);
    }
    std::sort(by_address_.begin(), by_address_.end(),
              [](const Connection* a, const Connection* b) { return a->address < b->address; });
    Connection* victim = nullptr;
    std::size_t victim_held = 0;
    int victim_rank = 0;
    for (std::size_t run = 0; run < by_address_.size();) {
        std::size_t end = run + 1;
        while (end < by_address_.size() && by_address_[end]->address == by_address_[run]->address) ++end;
        const std::size_t held = end - run;
        for (std::size_t i = run; i < end; ++i) {
            Connection& c = *by_address_[i];
            const int rank = drop_rank(c, now);
            if (rank < 0) continue;
            const bool better = victim == nullptr || held > victim_held ||
                                (held == victim_held &&
                                 (rank < victim_rank || (rank == victim_rank && c.serial < victim->serial)));
            if (better) {
                victim = &c;
                victim_held = held;
                victim_rank = rank;
            }
        }
        run = end;
    }
    if (victim == nullptr) return false;
    close_connection(*victim);
    return true;
}

void ConnectionLoop::on_readable(Connection& c, Clock::time_point now) {
    char buf[4096];
    const bool fresh = c.in.empty();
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
        c.in.append(buf, static_cast<std::size_t>(n));
        if (c.in.size() >= limits_.max_request_bytes || header_block_length(c.in) != std::string_view::npos) break;
    }
    // A connection kept open waited without a budget of its own; its next
    // request has the same time to arrive whole as a first one.
    if (fresh && c.served > 0 && !c.in.empty()) c.deadline = now + limits_.read_budget;
    answer_if_complete(c, now);
}

void ConnectionLoop::answer_if_complete(Connection& c, Clock::time_point now) {
    // Requests pipelined behind one another are answered in turn, as long
    // as each answer leaves at once.
    while (c.fd >= 0 && !c.writing) {
        std::size_t length = header_block_length(c.in);
        if (length == std::string_view::npos) {
            if (c.in.size() < limits_.max_request_bytes) return;
            length = c.in.size();
        }
        c.keep = answer_(std::string_view(c.in).substr(0, length), c.out) && length < limits_.max_request_bytes;
        // What follows belongs to the next request on this connection.
        c.in.erase(0, length);
        if (c.out.empty()) {
            close_connection(c);
            return;
        }
        c.writing = true;
        c.sent = 0;
        c.deadline = now + limits_.write_budget;
        send_answer(c, now);
    }
}

void ConnectionLoop::on_writable(Connection& c, Clock::time_point now) {
    send_answer(c, now);
    answer_if_complete(c, now);
}

void ConnectionLoop::send_answer(Connection& c, Clock::time_point now) {
    while (c.sent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) {
            c.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch(c);  // the rest when it has room
            return;
        }
        close_connection(c);
        return;
    }
    if (!c.keep) {
        close_connection(c);
        return;
    }
    ++c.served;
    c.answered = now;
    c.writing = false;
    c.out.clear();
    c.sent = 0;
    c.deadline = now + (c.in.empty() ? limits_.idle_budget : limits_.read_budget);
    watch(c);
}

void ConnectionLoop::watch(Connection& c) {
    if (c.fd < 0 || c.watching_out == c.writing) return;
    epoll_event e{};
    e.events = c.writing ? EPOLLOUT : EPOLLIN;
    e.data.ptr = &c;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &e) != 0) {
        close_connection(c);
        return;
    }
    c.watching_out = c.writing;
}

void ConnectionLoop::close_connection(Connection& c) {
    if (c.fd < 0) return;
    // Closing the socket takes it off the readiness list too.
    ::close(c.fd);
    c.fd = -1;
    c.writing = false;
    c.watching_out = false;
    --open_;
}

}  // namespace tolvo

#include "server/connection_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvo {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool poll_for(int fd, short events, Clock::time_point deadline) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, remaining_ms(deadline));
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

}  // namespace

ConnectionStream::ConnectionStream(int fd) : fd_(fd), read_deadline_(Clock::now() + READ_BUDGET) {}

ConnectionStream::ConnectionStream(std::string_view request) : memory_(request) {}

bool ConnectionStream::wait_readable() const {
    if (in_pos_ < in_len_) return true;
    if (fd_ < 0) return !memory_.empty();
    return poll_for(fd_, POLLIN, read_deadline_);
}

bool ConnectionStream::is_readable() const { return wait_readable(); }

bool ConnectionStream::is_writable() const { return !aborted_; }

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
    if (in_pos_ == in_len_) {
        const std::size_t room = std::min(sizeof inbuf_, MAX_REQUEST_BYTES - received_);
        if (room == 0) return -1;
        if (fd_ < 0) {
            if (memory_.empty()) return 0;
            in_len_ = std::min(room, memory_.size());
            std::memcpy(inbuf_, memory_.data(), in_len_);
            memory_.remove_prefix(in_len_);
        } else {
            // The request has usually arrived by the time it is read: try
            // first and wait only when nothing is there yet.
            ssize_t n = ::recv(fd_, inbuf_, room, MSG_DONTWAIT);
            while (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (!wait_readable()) return -1;
                n = ::recv(fd_, inbuf_, room, MSG_DONTWAIT);
            }
            if (n <= 0) return n;
            in_len_ = static_cast<std::size_t>(n);
        }
        in_pos_ = 0;
        received_ += in_len_;
    }
    const std::size_t n = std::min(size, in_len_ - in_pos_);
    std::memcpy(ptr, inbuf_ + in_pos_, n);
    in_pos_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
    if (aborted_) return -1;
    // The library writes an HTTP/1.1 status line; this server speaks
    // HTTP/1.0 (one request per connection), so the version is set here,
    // where the line passes by as the first bytes of the answer.
    const bool first = out_.empty();
    out_.append(ptr, size);
    constexpr std::string_view library_version = "HTTP/1.1 ";
    if (first && std::string_view(out_).substr(0, library_version.size()) == library_version) out_[7] = '0';
    return static_cast<ssize_t>(size);
}

// Addresses are not used by any answer, and looking them up would cost two
// system calls per request.
void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip.clear();
    port = 0;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    ip.clear();
    port = 0;
}

socket_t ConnectionStream::socket() const { return fd_; }

std::string_view ConnectionStream::answer() const {
    return aborted_ ? std::string_view{} : std::string_view(out_);
}

bool ConnectionStream::flush() {
    if (fd_ < 0 || aborted_) return false;
    const Clock::time_point deadline = Clock::now() + WRITE_BUDGET;
    std::size_t sent = 0;
    while (sent < out_.size()) {
        const ssize_t n = ::send(fd_, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && poll_for(fd_, POLLOUT, deadline)) continue;
        return false;
    }
    return true;
}

}  // namespace tolvo

#include "server/connection_stream.h"

#include <algorithm>
#include <cstring>

namespace tolvo {

ConnectionStream::ConnectionStream(std::string_view request, std::string& answer, bool keep_alive)
    : unread_(request), out_(answer), keep_alive_(keep_alive) {
    out_.clear();
}

bool ConnectionStream::is_readable() const { return !unread_.empty(); }

bool ConnectionStream::is_writable() const { return !aborted_; }

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
    const std::size_t room = MAX_REQUEST_BYTES - std::min(received_, MAX_REQUEST_BYTES);
    if (room == 0) return -1;
    const std::size_t n = std::min({size, room, unread_.size()});
    std::memcpy(ptr, unread_.data(), n);
    unread_.remove_prefix(n);
    received_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
    if (aborted_) return -1;
    // The library writes an HTTP/1.1 status line; an answer after which the
    // connection closes is an HTTP/1.0 one, so the version is set here,
    // where the line passes by as the first bytes of the answer.
    const bool first = out_.empty();
    out_.append(ptr, size);
    constexpr std::string_view library_version = "HTTP/1.1 ";
    if (first && !keep_alive_ && std::string_view(out_).substr(0, library_version.size()) == library_version) {
        out_[7] = '0';
    }
    return static_cast<ssize_t>(size);
}

void ConnectionStream::abort() {
    aborted_ = true;
    out_.clear();
}

// Addresses are not used by any answer.
void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip.clear();
    port = 0;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    ip.clear();
    port = 0;
}

socket_t ConnectionStream::socket() const { return INVALID_SOCKET; }

}  // namespace tolvo

#pragma once
// Plain TCP to the server under test, for what an HTTP client library would
// hide: the exact status line, stalled or oversized requests, odd methods.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace tolvo::test {

class RawConnection {
public:
    RawConnection(int port, int timeout_seconds = 10) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{timeout_seconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }

    bool send(std::string_view bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Everything until the server closes the connection. `closed` tells
    // whether it did (false: the read timed out).
    std::string read_all(bool* closed = nullptr) {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                out.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (closed != nullptr) *closed = n == 0 || errno == ECONNRESET;
            return out;
        }
    }

    // One answer off a connection kept open: its headers and as many body
    // bytes as its Content-Length says. "" when the connection closed or the
    // read timed out first.
    std::string read_answer() {
        std::string out;
        char buf[4096];
        for (;;) {
            const std::size_t end = out.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                const std::size_t at = out.find("\r\nContent-Length: ");
                if (at != std::string::npos && at < end) length = std::stoul(out.substr(at + 18));
                if (out.size() >= end + 4 + length) {
                    pending_ = out.substr(end + 4 + length);
                    return out.substr(0, end + 4 + length);
                }
            }
            if (!pending_.empty()) {
                out += pending_;
                pending_.clear();
                continue;
            }
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return {};
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

    int fd() const { return fd_; }

private:
    std::string pending_;
    int fd_ = -1;
    bool connected_ = false;
};

// One request on a fresh connection; the whole answer.
inline std::string raw_exchange(int port, std::string_view request) {
    RawConnection c(port);
    c.send(request);
    return c.read_all();
}

}  // namespace tolvo::test

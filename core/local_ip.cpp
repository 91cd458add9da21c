/*
 * Finds the local IPv4 address by letting the kernel choose a route: a UDP socket is connected to
 * a probe address, and getsockname reports the source address picked for it. Every failure along
 * the way returns the loopback fallback instead of throwing.
 */
#include "core/local_ip.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvo {

namespace {

constexpr const char* FALLBACK_ADDRESS = "127.0.0.1";

// Any address outside every private range selects the default route; no
// packet is ever sent to it.
constexpr const char* PUBLIC_PROBE_ADDRESS = "8.8.8.8";

// Closes the socket on every return path of get_local_ip_via. Copying is deleted so that the
// descriptor is closed only once.
class SocketGuard {
public:
    explicit SocketGuard(int fd) : fd_(fd) {}
    ~SocketGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string get_local_ip_via(const char* probe_address) noexcept {
    try {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(80);
        if (!probe_address || ::inet_pton(AF_INET, probe_address, &peer.sin_addr) != 1)
            return FALLBACK_ADDRESS;

        SocketGuard sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (sock.fd() < 0) return FALLBACK_ADDRESS;
        // A UDP connect sends nothing. It only records the peer and binds a local address on the
        // route to it, and the port is never contacted.
        if (::connect(sock.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
            return FALLBACK_ADDRESS;

        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(sock.fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return FALLBACK_ADDRESS;
        // An unspecified address means no interface was bound, so it is not reported.
        if (local.sin_addr.s_addr == htonl(INADDR_ANY)) return FALLBACK_ADDRESS;

        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return FALLBACK_ADDRESS;
        return text;
    } catch (...) {
        return FALLBACK_ADDRESS;
    }
}

std::string get_local_ip() noexcept { return get_local_ip_via(PUBLIC_PROBE_ADDRESS); }

}  // namespace tolvo

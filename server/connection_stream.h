#pragma once
// One HTTP request as the HTTP library sees it: the request bytes in, the
// answer bytes out. The event loop (ConnectionLoop) reads requests off the
// sockets; tests and the fuzzer hand bytes in the same way, so all of them
// drive exactly the parsing and answering code that real clients do.
//
// An answer that closes its connection is sent as HTTP/1.0, one kept open
// for the next request as HTTP/1.1. A request is bounded by
// MAX_REQUEST_BYTES, READ_BUDGET and WRITE_BUDGET, an open connection
// between requests by IDLE_BUDGET (enforced by the event loop).
//
// Thread: the thread that owns the request.

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>

namespace tolvo {

class ConnectionStream : public httplib::Stream {
public:
    static constexpr std::size_t MAX_REQUEST_BYTES = 16 * 1024;
    static constexpr std::chrono::milliseconds READ_BUDGET{2000};
    static constexpr std::chrono::milliseconds WRITE_BUDGET{3000};
    // A page polls several times a second; a connection silent this long
    // belongs to a page that went away.
    static constexpr std::chrono::milliseconds IDLE_BUDGET{5000};

    // Request bytes held in memory; `answer` receives the answer (cleared
    // first), so that a caller can keep one buffer for every request.
    ConnectionStream(std::string_view request, std::string& answer, bool keep_alive = false);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

    // Drops the answer: the connection is closed without one.
    void abort();
    bool aborted() const { return aborted_; }

private:
    std::string_view unread_;
    std::size_t received_ = 0;
    std::string& out_;
    bool aborted_ = false;
    bool keep_alive_ = false;
};

}  // namespace tolvo

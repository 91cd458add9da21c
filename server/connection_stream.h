#pragma once
// One HTTP connection as the HTTP library sees it: the request bytes in, the
// answer bytes out. The same class reads either a socket or a byte string,
// so that tests and the fuzzer drive exactly the code that real clients do.
//
// A connection is bounded so that one stalled or hostile client cannot hold
// the single serving thread: the request may take at most MAX_REQUEST_BYTES
// and READ_BUDGET from accept, and the answer, written in one piece at the
// end, at most WRITE_BUDGET. The answer is sent as HTTP/1.0.
//
// Thread: the thread that owns the connection.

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

    // A connected socket; the stream does not close it.
    explicit ConnectionStream(int fd);
    // Request bytes held in memory.
    explicit ConnectionStream(std::string_view request);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

    // Drops the answer: the connection is closed without one.
    void abort() { aborted_ = true; }
    bool aborted() const { return aborted_; }

    // The answer as it goes out (status line as HTTP/1.0); empty once aborted.
    std::string_view answer() const;

    // Sends the answer on the socket within WRITE_BUDGET. False when the
    // client did not take it all.
    bool flush();

private:
    bool wait_readable() const;

    int fd_ = -1;
    std::string_view memory_;  // unread request bytes of a memory stream
    std::chrono::steady_clock::time_point read_deadline_;
    std::size_t received_ = 0;
    char inbuf_[4096];
    std::size_t in_pos_ = 0;
    std::size_t in_len_ = 0;
    std::string out_;
    bool aborted_ = false;
};

}  // namespace tolvo

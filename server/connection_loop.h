#pragma once
// The lyrics server's event loop: accepts connections and reads their
// requests all at once, so that a device that connects and says nothing (or
// drips its request a byte at a time) delays nobody; answers are still built
// one at a time, in the order their requests became complete, and sent
// without waiting for a slow reader.
//
// Every connection is bounded: its request must be complete within
// READ_BUDGET of its accept (or of its first byte, on a connection kept
// open) and MAX_REQUEST_BYTES, and its answer taken within WRITE_BUDGET; a
// connection kept open for a next request waits at most IDLE_BUDGET. Connections are capped per client address and in
// total; when a cap is reached, the connection that has waited longest
// without completing its request (the slowest) is dropped to make room, so
// a fresh poll always gets in.
//
// Thread: run() on the serving thread; stop() from any thread, also before
// run() has begun (run() then returns at once).

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvo {

class ConnectionLoop {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t max_connections = 128;
        // A browser opens up to six connections to one host; a device far
        // beyond that is misbehaving. Room for a few browsers behind one
        // address (a shared hotspot, or pages on the computer itself).
        std::size_t max_per_address = 32;
        std::size_t max_request_bytes = 16 * 1024;
        std::chrono::milliseconds read_budget{2000};
        std::chrono::milliseconds write_budget{3000};
        std::chrono::milliseconds idle_budget{5000};
    };

    // Writes the whole answer to the request bytes (headers complete, or cut
    // at max_request_bytes) into `answer`, a buffer kept per connection slot
    // so that its room is reused; left empty, the connection is closed
    // without one. Returns whether the connection stays open for another
    // request once the answer is sent.
    using Answerer = std::function<bool(std::string_view request, std::string& answer)>;

    // `listen_fd` is a bound, listening socket; the loop does not close it.
    ConnectionLoop(int listen_fd, Answerer answer, Limits limits);
    ConnectionLoop(int listen_fd, Answerer answer) : ConnectionLoop(listen_fd, std::move(answer), Limits{}) {}
    ~ConnectionLoop();

    ConnectionLoop(const ConnectionLoop&) = delete;
    ConnectionLoop& operator=(const ConnectionLoop&) = delete;

    // Serves until stop(). False when the listening socket failed.
    bool run();
    void stop();

private:
    struct Connection {
        int fd = -1;
        std::array<std::uint8_t, 16> address{};
        std::uint64_t serial = 0;  // accept order: lower is older
        Clock::time_point deadline;
        std::string in;
        std::string out;
        std::size_t sent = 0;
        bool writing = false;
        bool watching_out = false;  // registered for room to write, not for a request
        bool keep = false;          // open for another request after this answer
        std::uint64_t served = 0;   // answers sent whole
        Clock::time_point answered; // when the last answer was sent whole
    };

    // A connection that has come back for a second answer, the last one
    // within this time, belongs to a page that is polling.
    static constexpr std::chrono::milliseconds POLLING_GAP{2000};
    static constexpr std::size_t ACCEPT_BATCH = 32;

    bool accept_all(Clock::time_point now);
    Connection* free_slot();
    // False when the new connection from `address` has to be refused.
    bool make_room(const std::array<std::uint8_t, 16>& address, Clock::time_point now);
    // Closes the least valuable connection that is not polling (of
    // `address` only, when given); false when there is none.
    bool drop_one(const std::array<std::uint8_t, 16>* address, Clock::time_point now);
    int drop_rank(const Connection& c, Clock::time_point now) const;
    void on_readable(Connection& c, Clock::time_point now);
    // Answers the request at the start of `c.in` when it is complete.
    void answer_if_complete(Connection& c, Clock::time_point now);
    void on_writable(Connection& c, Clock::time_point now);
    // Sends what the socket takes of the answer; once it is all sent, closes
    // the connection or readies it for the next request.
    void send_answer(Connection& c, Clock::time_point now);
    void close_connection(Connection& c);
    // Registers `c` for what it waits on now (a request, or room for the
    // rest of its answer), when that changed.
    void watch(Connection& c);

    int listen_fd_;
    Answerer answer_;
    Limits limits_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::vector<Connection> slots_;
    // One readiness list for all sockets: the cost of a wake-up follows
    // the sockets that are ready, not all the open ones.
    int epoll_fd_ = -1;
    std::vector<Connection*> by_address_;
    std::size_t open_ = 0;
    std::uint64_t accepted_ = 0;
};

}  // namespace tolvo

// The lyrics server with misbehaving devices on the same network: clients
// that connect and say nothing, clients that drip their request a byte a
// second, and more connections than the server keeps. None of them may
// delay another device's poll.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/http_fixture.h"

namespace tolvo::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A plain connection from `source` (any 127.x.y.z address is this machine's
// loopback, so tests can play several devices); -1 when it failed.
int connect_from(const char* source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed `fd`, waiting up to `wait` for it.
bool closed_by_server(int fd, milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Keeps `idle` silent connections and `dripping` ones that send one byte of
// a request a second, re-opening each as soon as the server drops it, the
// way a stuck tablet retries.
class Crowd {
public:
    Crowd(int port, int idle, int dripping) : port_(port), idle_(idle), dripping_(dripping) {
        thread_ = std::thread([this] { run(); });
    }
    ~Crowd() {
        stop_ = true;
        thread_.join();
    }
    int opened() const { return opened_; }
    int reopened() const { return reopened_; }

private:
    struct Member {
        int fd = -1;
        bool drips = false;
        std::size_t sent = 0;
    };

    void open(Member& m) {
        if (m.fd >= 0) {
            ::close(m.fd);
            ++reopened_;
        }
        m.fd = connect_from("127.0.0.1", port_);
        m.sent = 0;
        if (m.fd >= 0) ++opened_;
    }

    void run() {
        std::vector<Member> members(static_cast<std::size_t>(idle_ + dripping_));
        for (std::size_t i = 0; i < members.size(); ++i) {
            members[i].drips = static_cast<int>(i) >= idle_;
            open(members[i]);
        }
        const std::string request = "GET /api/lyrics HTTP/1.1\r\nHost: stage\r\n\r\n";
        Clock::time_point next_drip = Clock::now() + std::chrono::seconds(1);
        while (!stop_) {
            for (Member& m : members) {
                if (m.fd < 0 || closed_by_server(m.fd, milliseconds(0))) open(m);
            }
            if (Clock::now() >= next_drip) {
                next_drip += std::chrono::seconds(1);
                for (Member& m : members) {
                    // Never the last byte: the request stays incomplete.
                    if (m.drips && m.fd >= 0 && m.sent + 1 < request.size()) {
                        ::send(m.fd, request.data() + m.sent, 1, MSG_NOSIGNAL);
                        ++m.sent;
                    }
                }
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        for (Member& m : members) {
            if (m.fd >= 0) ::close(m.fd);
        }
    }

    int port_;
    int idle_;
    int dripping_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::atomic<int> reopened_{0};
    std::thread thread_;
};

TEST_F(ServerHttpTest, IdleAndDrippingConnectionsDoNotDelayAPoll) {
    Crowd crowd(server->bound_port(), 20, 10);
    while (crowd.opened() < 30) std::this_thread::sleep_for(milliseconds(5));

    // Longer than the read budget, so the crowd's connections time out and
    // come back while the page polls.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(6000);
    std::vector<double> ms;
    while (Clock::now() < end) {
        const Clock::time_point sent = Clock::now();
        auto res = get("/api/lyrics");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        ASSERT_TRUE(res) << "poll " << ms.size();
        EXPECT_EQ(res->status, 200);
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_GT(crowd.reopened(), 0) << "the crowd's connections should have timed out and come back";

    std::sort(ms.begin(), ms.end());
    const double worst = ms.back();
    const double median = ms[ms.size() / 2];
    std::printf("%zu polls beside 20 idle and 10 dripping connections: median %.2f ms, worst %.2f ms\n",
                ms.size(), median, worst);
    RecordProperty("poll_worst_ms", std::to_string(worst));
    // The goal is 100 ms; the bound leaves room for a loaded machine and the
    // sanitizers. Before requests were read concurrently, one poll waited
    // for every queued connection's whole read budget (seconds).
    EXPECT_LT(worst, 1000.0);

    // Ctrl-C on stage: stopping does not wait for the crowd's budgets.
    const Clock::time_point stop_begun = Clock::now();
    server->stop();
    const double stop_ms = std::chrono::duration<double, std::milli>(Clock::now() - stop_begun).count();
    std::printf("stopped beside the crowd in %.2f ms\n", stop_ms);
    EXPECT_LT(stop_ms, 1000.0);
}

struct CapCase {
    const char* name;
    int devices;      // source addresses 127.0.0.10, .11, ...
    int per_device;   // connections opened by each, device after device
    int dropped;      // this many are closed to make room
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class ConnectionCapTest : public ServerHttpTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(ConnectionCapTest, TheSlowestAreDroppedAndAFreshPollGetsIn) {
    const CapCase& c = GetParam();
    std::vector<int> fds;
    for (int d = 0; d < c.devices; ++d) {
        const std::string source = "127.0.0." + std::to_string(10 + d);
        for (int k = 0; k < c.per_device; ++k) {
            const int fd = connect_from(source.c_str(), server->bound_port());
            ASSERT_GE(fd, 0);
            // A connection that says nothing is not handed to the server at
            // all; one that begins a request takes a place.
            ::send(fd, "GET /api/ly", 11, MSG_NOSIGNAL);
            fds.push_back(fd);
            std::this_thread::sleep_for(milliseconds(2));
        }
    }
    std::this_thread::sleep_for(milliseconds(100));
    // The read budget is 2 s: a close well before that is a drop. Which
    // half-sent requests go is the server's choice; how many is not.
    int closed = 0;
    for (const int fd : fds) closed += closed_by_server(fd, milliseconds(0)) ? 1 : 0;
    EXPECT_EQ(closed, c.dropped);
    auto res = get("/api/lyrics");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    for (const int fd : fds) ::close(fd);
}

// 32 per address and 128 in all; the poll itself comes from 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(Caps, ConnectionCapTest,
                         ::testing::Values(CapCase{"OneDeviceOverItsShare", 1, 36, 4},
                                           CapCase{"ManyDevicesOverTheTotal", 10, 13, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A tablet's page: polls the live state every 170 ms on one kept connection
// from an address of its own, and notes every poll that got no answer and
// the longest time it went without one.
class Tablet {
public:
    Tablet(std::string source, int port) : source_(std::move(source)), port_(port) {
        thread_ = std::thread([this] { run(); });
    }
    ~Tablet() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int polls() const { return polls_; }
    int lost() const { return lost_; }
    double longest_without_answer_ms() const { return longest_ms_; }

private:
    // One answer on the kept connection, within two seconds.
    bool poll_once(int fd) {
        static const std::string request = "GET /api/state HTTP/1.1\r\nHost: stage\r\nConnection: keep-alive\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            return false;
        }
        std::string in;
        char buf[2048];
        const Clock::time_point give_up = Clock::now() + milliseconds(2000);
        for (;;) {
            const std::size_t end = in.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::size_t at = in.find("Content-Length: ");
                if (at != std::string::npos && in.size() >= end + 4 + std::stoul(in.substr(at + 16))) {
                    return in.compare(0, 12, "HTTP/1.1 200") == 0;
                }
            }
            const auto left = std::chrono::duration_cast<milliseconds>(give_up - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            in.append(buf, static_cast<std::size_t>(n));
        }
    }

    void run() {
        int fd = connect_from(source_.c_str(), port_);
        Clock::time_point last_answer = Clock::now();
        while (!stop_) {
            const bool answered = fd >= 0 && poll_once(fd);
            const Clock::time_point now = Clock::now();
            ++polls_;
            if (answered) {
                longest_ms_ = std::max(longest_ms_.load(), std::chrono::duration<double, std::milli>(now - last_answer).count());
                last_answer = now;
            } else {
                ++lost_;
                if (fd >= 0) ::close(fd);
                fd = connect_from(source_.c_str(), port_);
            }
            std::this_thread::sleep_for(milliseconds(170));
        }
        // The wait before the first answer and after the last is not a gap.
        if (fd >= 0) ::close(fd);
    }

    std::string source_;
    int port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> polls_{0};
    std::atomic<int> lost_{0};
    std::atomic<double> longest_ms_{0.0};
    std::thread thread_;
};

// From 32 addresses at once: connections opened and closed as fast as a
// loop can, requests whose answers are never read, requests dripped a byte
// at a time, connections that say nothing. Each kind is opened again as
// soon as the server drops it.
class Flood {
public:
    static constexpr int ADDRESSES = 32;

    explicit Flood(int port) : port_(port) { thread_ = std::thread([this] { run(); }); }
    ~Flood() {
        stop_ = true;
        thread_.join();
    }
    int connections() const { return connections_; }

private:
    enum Kind { never_reads, drips, silent };
    struct Member {
        std::string source;
        Kind kind;
        int fd = -1;
        std::size_t sent = 0;
    };

    int open_from(const std::string& source) {
        const int fd = connect_from(source.c_str(), port_);
        if (fd >= 0) ++connections_;
        return fd;
    }

    void run() {
        static const std::string request = "GET /api/lyrics HTTP/1.1\r\nHost: stage\r\n\r\n";
        std::vector<Member> members;
        for (int a = 0; a < ADDRESSES; ++a) {
            const std::string source = "127.0.0." + std::to_string(10 + a);
            for (const Kind kind : {never_reads, never_reads, never_reads, drips, drips, drips, silent, silent}) {
                members.push_back(Member{source, kind});
            }
        }
        while (!stop_) {
            for (Member& m : members) {
                if (m.fd >= 0 && closed_by_server(m.fd, milliseconds(0))) {
                    ::close(m.fd);
                    m.fd = -1;
                }
                if (m.fd < 0) {
                    m.fd = open_from(m.source);
                    m.sent = 0;
                    if (m.fd >= 0 && m.kind == never_reads) {
                        // Sent once; the answer stays unread in the socket.
                        ::shutdown(m.fd, SHUT_RD);
                        ::send(m.fd, request.data(), request.size(), MSG_NOSIGNAL);
                    }
                }
                if (m.fd >= 0 && m.kind == drips && m.sent + 1 < request.size()) {
                    ::send(m.fd, request.data() + m.sent, 1, MSG_NOSIGNAL);
                    ++m.sent;
                }
            }
            // Churn: a connection per address that asks and goes at once.
            for (int a = 0; a < ADDRESSES && !stop_; ++a) {
                const int fd = open_from("127.0.0." + std::to_string(10 + a));
                if (fd < 0) continue;
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                ::close(fd);
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        for (Member& m : members) {
            if (m.fd >= 0) ::close(m.fd);
        }
    }

    int port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

TEST_F(ServerHttpTest, AFloodFromManyAddressesPushesNoPollingTabletOut) {
    const int port = server->bound_port();
    std::vector<std::unique_ptr<Tablet>> tablets;
    for (int i = 1; i <= 5; ++i) tablets.push_back(std::make_unique<Tablet>("127.0.1." + std::to_string(i), port));
    std::this_thread::sleep_for(milliseconds(1000));
    {
        Flood flood(port);
        std::this_thread::sleep_for(milliseconds(8000));
        std::printf("flood: %d connections from %d addresses\n", flood.connections(), Flood::ADDRESSES);
        EXPECT_GT(flood.connections(), 2000);
    }
    for (auto& t : tablets) t->stop();
    for (std::size_t i = 0; i < tablets.size(); ++i) {
        const Tablet& t = *tablets[i];
        std::printf("tablet %zu: %d polls, %d lost, at most %.0f ms without an answer\n", i + 1, t.polls(), t.lost(),
                    t.longest_without_answer_ms());
        EXPECT_EQ(t.lost(), 0) << "tablet " << i + 1;
        // A poll every 170 ms: 500 ms leaves 330 ms for an answer.
        EXPECT_LE(t.longest_without_answer_ms(), 500.0) << "tablet " << i + 1;
    }
}

}  // namespace
}  // namespace tolvo::test

#pragma once
// A Link peer for tests: the link_test_peer program in a process and network
// namespace of its own, joined to the test's namespace by a veth pair.
// Commands go to its stdin; its lines are collected by a reader thread and
// waited for on the test's (GUI) thread, whose Qt events keep flowing.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvo::test {

inline bool run_quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Puts the calling thread in a network namespace of its own with only its
// loopback up: no Link peer of the machine, or of another test, can be
// found from there, and threads it starts later (Link's) live there too.
// Empty on success, else why it could not.
inline std::string enter_own_network_namespace() {
    if (unshare(CLONE_NEWNET) != 0) return "cannot make a network namespace (unshare: no privilege?)";
    if (!run_quietly("ip link set lo up")) return "cannot bring up the loopback of a new network namespace";
    return {};
}

// The peer process: commands to its stdin, its lines collected by a reader
// thread.
class LinkTestPeer {
    using Clock = std::chrono::steady_clock;

public:
    LinkTestPeer() {
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], STDIN_FILENO);
            dup2(from_child[1], STDOUT_FILENO);
            close(to_child[1]);
            close(from_child[0]);
            execl(LINK_TEST_PEER, LINK_TEST_PEER, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        in_ = to_child[1];
        out_ = from_child[0];
        reader_ = std::thread([this] { read_lines(); });
    }
    ~LinkTestPeer() {
        if (pid_ <= 0) return;
        send("quit");
        close(in_);
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reader_.join();
        close(out_);
    }

    pid_t pid() const { return pid_; }
    void send(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = write(in_, text.data(), text.size());
    }

    // Waits (keeping this thread's Qt events flowing) for a line, said
    // since the last skip_said and not taken yet, that starts with `word`
    // and whose number satisfies `accept`; takes it and returns the number.
    std::optional<double> wait_for(
        const std::string& word, std::chrono::milliseconds timeout,
        const std::function<bool(double)>& accept = [](double) { return true; }) {
        const auto deadline = Clock::now() + timeout;
        while (true) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (std::size_t i = from_; i < lines_.size(); ++i) {
                    const std::string& l = lines_[i];
                    if (taken_[i] || (l != word && l.rfind(word + " ", 0) != 0)) continue;
                    const double value = l == word ? 0.0 : std::atof(l.c_str() + word.size() + 1);
                    if (accept(value)) {
                        taken_[i] = true;
                        return value;
                    }
                }
            }
            if (Clock::now() > deadline) return std::nullopt;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Whether any line since the last skip_said starts with `text`.
    bool said_since(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = from_; i < lines_.size(); ++i)
            if (lines_[i].rfind(text, 0) == 0) return true;
        return false;
    }
    // Everything the peer said, for a failure's message.
    std::string transcript() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const std::string& l : lines_) all += l + "\n";
        return all;
    }
    // Lines said so far are left out of what is waited for from now on.
    void skip_said() {
        std::lock_guard<std::mutex> lock(mutex_);
        from_ = lines_.size();
    }

private:
    void read_lines() {
        std::string partial;
        char buf[256];
        ssize_t n;
        while ((n = read(out_, buf, sizeof buf)) > 0) {
            partial.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(partial.substr(0, nl));
                taken_.push_back(false);
                partial.erase(0, nl + 1);
            }
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<bool> taken_;
    std::size_t from_ = 0;
};

// Starts the peer and joins its namespace to the caller's (made with
// enter_own_network_namespace) by a veth pair: 10.77.0.1 here, 10.77.0.2
// there. Empty on success, else why it could not.
inline std::string connect_peer_by_veth(LinkTestPeer& peer) {
    using namespace std::chrono_literals;
    if (!peer.wait_for("ready", 5s)) return "the peer could not make its network namespace";
    const std::string pid = std::to_string(peer.pid());
    if (!run_quietly("ip link add tolvo0 type veth peer name peer0")) return "cannot make a veth pair";
    const bool ok = run_quietly("ip link set peer0 netns " + pid) &&
                    run_quietly("ip addr add 10.77.0.1/24 dev tolvo0") &&
                    run_quietly("ip link set tolvo0 multicast on up") &&
                    run_quietly("nsenter -t " + pid +
                                " -n sh -c 'ip link set lo up && ip addr add 10.77.0.2/24 dev peer0 &&"
                                " ip link set peer0 multicast on up'");
    return ok ? std::string() : "cannot set up the veth pair between the namespaces";
}

}  // namespace tolvo::test

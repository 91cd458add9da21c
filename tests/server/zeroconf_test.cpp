// The lyrics page announced by name. A private Avahi daemon on a private
// D-Bus system bus (started here, inside the namespaces that
// in_avahi_namespace.sh makes) answers avahi-browse, the way a tablet looking
// for the page would be answered.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/lyric_server.h"
#include "server/zeroconf_announcer.h"

// posix_spawnp is passed environ so each child inherits the test's environment.
extern char** environ;

namespace tolvo {
namespace {

using namespace std::chrono_literals;

// HOST must equal host-name in the daemon config written in SetUp, so announced services resolve
// to HOST.local.
constexpr const char* HOST = "tolvo-stage";
const std::string NAME = std::string(ZeroconfAnnouncer::NAME_PREFIX) + HOST;

// Lines logged from the announcer's poll thread.
class LogSink {
public:
    // The returned callback may run on the announcer's poll thread; each line is appended under
    // the mutex.
    ZeroconfAnnouncer::Log log() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        };
    }
    // Counts lines that contain part, not occurrences, so a line holding part twice counts once.
    int count(const std::string& part) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const std::string& line : lines_) n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string all() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const std::string& line : lines_) text += line + '\n';
        return text;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Polls every 50 ms. done() is checked before the deadline each round, so a condition met right at
// the limit still counts. The default limit is 15 s.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Runs command through the shell and returns all of its stdout. The exit status is ignored, and
// the result is empty if popen fails.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[1024];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// avahi-browse's parsable output writes a space and other special
// characters of a name as a backslash and three decimal digits.
std::string unescaped(const std::string& text) {
    // For example, "a\032b" becomes "a b". A backslash before a non-digit keeps the next character
    // literally.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() + 0 && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3)));
            i += 3;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[++i];
        } else {
            out += text[i];
        }
    }
    return out;
}

struct Found {
    std::string name;
    std::string host;
    int port = 0;
};

// Every resolved `_http._tcp` service on the namespace's network.
std::vector<Found> browse_http() {
    std::vector<Found> found;
    // --terminate makes avahi-browse exit once it has listed what it currently knows, so the read
    // loop ends. stderr is discarded.
    std::string out = output_of("avahi-browse --resolve --parsable --terminate _http._tcp 2>/dev/null");
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        // =;interface;protocol;name;type;domain;host;address;port;txt
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t at; (at = line.find(';', from)) != std::string::npos; from = at + 1)
            fields.push_back(line.substr(from, at - from));
        fields.push_back(line.substr(from));
        // Only resolved entries, whose first field is "=", with at least nine fields are kept;
        // other lines are skipped.
        if (fields.size() < 9 || fields[0] != "=") continue;
        // atoi turns a non-numeric port field into 0, which matches no expected port.
        found.push_back({unescaped(fields[3]), fields[6], std::atoi(fields[8].c_str())});
    }
    return found;
}

// A match needs name, port and host HOST.local together, so the same name announced on port 9000
// does not count as port 8765.
bool browsed(const std::string& name, int port) {
    for (const Found& f : browse_http())
        if (f.name == name && f.port == port && f.host == std::string(HOST) + ".local") return true;
    return false;
}

// Name only: used to see a name vanish whatever its port.
bool browsed_by_name(const std::string& name) {
    for (const Found& f : browse_http())
        if (f.name == name) return true;
    return false;
}

// A bus and an Avahi daemon of the test's own; only the PIDs started here
// are ever signalled.
class PrivateAvahi : public ::testing::Test {
protected:
    // Skipped unless TOLVO_TEST_AVAHI is set; TOLVO_TEST_AVAHI_ABSENT, if present, gives the
    // reason.
    void SetUp() override {
        if (std::getenv("TOLVO_TEST_AVAHI") == nullptr) {
            const char* why = std::getenv("TOLVO_TEST_AVAHI_ABSENT");
            GTEST_SKIP() << "avahi-daemon cannot run here: "
                         << (why != nullptr ? why : "not started through tests/server/in_avahi_namespace.sh");
        }
        ASSERT_TRUE(dir_.isValid());
        config_ = dir_.filePath(QStringLiteral("avahi-daemon.conf")).toStdString();
        // The daemon uses hostname HOST and IPv4 only, is limited to interface tolvo-mdns0, has
        // wide-area off, and publishes no hinfo or workstation records.
        std::ofstream(config_) << "[server]\nhost-name=" << HOST
                               << "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=tolvo-mdns0\n"
                                  "[wide-area]\nenable-wide-area=no\n"
                                  "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        // Only the bus starts here; each test decides when Avahi starts, so one test can begin
        // with no daemon. The test waits up to 10 s for the bus socket to appear.
        bus_ = spawn({"dbus-daemon", "--system", "--nofork", "--nopidfile"}, "dbus.log");
        ASSERT_GT(bus_, 0);
        struct stat st {};
        ASSERT_TRUE(wait_for([&] { return ::stat("/run/dbus/system_bus_socket", &st) == 0; }, 10s))
            << "the private system bus did not come up";
    }

    // Children are ended in reverse dependency order: the publisher, then the daemon it talks to,
    // then the bus last.
    void TearDown() override {
        end(publisher_);
        end(avahi_);
        end(bus_);
    }

    void start_avahi() {
        // These flags keep the daemon from dropping root, chrooting or changing resource limits.
        avahi_ = spawn({"avahi-daemon", "-f", config_, "--no-drop-root", "--no-chroot", "--no-rlimits"}, "avahi.log");
        ASSERT_GT(avahi_, 0);
    }
    void stop_avahi() { end(avahi_); }

    void publish_elsewhere(const std::string& name, int port) {
        // --no-fail: the daemon just started may not be on the bus yet.
        publisher_ = spawn({"avahi-publish", "--no-fail", "--service", name, "_http._tcp", std::to_string(port)},
                           "publish.log");
        ASSERT_GT(publisher_, 0);
    }

    // The child's stdout is appended to a log file in dir_, and stderr is duplicated onto it. argv
    // borrows the strings in args, which outlive the call. Returns -1 if the spawn fails.
    pid_t spawn(const std::vector<std::string>& args, const char* log_name) {
        const std::string log = dir_.filePath(QString::fromLatin1(log_name)).toStdString();
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&files);
        return pid;
    }

    // SIGTERM followed by waitpid reaps the child. Resetting pid to -1 makes a second call, such
    // as TearDown after stop_avahi, do nothing.
    static void end(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // dir_ holds the config and the children's logs.
    QTemporaryDir dir_;
    std::string config_;
    pid_t bus_ = -1;
    pid_t avahi_ = -1;
    pid_t publisher_ = -1;
    LogSink log_;
};

// The server runs on its default host and port, which the checks expect to be 8765. The announcer
// exists only while serving, and the name leaves the network after stop().
TEST_F(PrivateAvahi, AnnouncesThePageForAsLongAsTheServerServes) {
    start_avahi();
    LyricServer server(LyricServer::DEFAULT_HOST, LyricServer::DEFAULT_PORT);
    server.set_log(log_.log());
    server.set_announced(true);
    server.start(nullptr);
    ASSERT_TRUE(server.is_serving());
    ASSERT_NE(server.announcer(), nullptr);

    ASSERT_TRUE(wait_for([&] { return server.announcer()->announced_name() == NAME; })) << log_.all();
    EXPECT_EQ(server.announcer()->host_name(), HOST);
    EXPECT_TRUE(wait_for([] { return browsed(NAME, 8765); })) << "avahi-browse does not show \"" << NAME
                                                               << "\" on port 8765";
    // Exactly one announcement line is expected, not one per poll.
    EXPECT_EQ(log_.count("[ZEROCONF] Announced \"" + NAME + "\" (_http._tcp, port 8765)"), 1) << log_.all();

    server.stop();
    EXPECT_EQ(server.announcer(), nullptr);
    EXPECT_TRUE(wait_for([] { return !browsed_by_name(NAME); })) << "still announced after the server stopped";
}

// Another process claims NAME on port 9000 first. The announcer must move to NAME + " #2" and
// leave the first holder untouched.
TEST_F(PrivateAvahi, TakesAnotherNameWhenItsOwnIsTaken) {
    start_avahi();
    publish_elsewhere(NAME, 9000);
    ASSERT_TRUE(wait_for([] { return browsed(NAME, 9000); })) << "the other service was not announced";

    // The announcer is built directly here, with no server, so only its name and log are checked.
    ZeroconfAnnouncer announcer(8765, log_.log());
    const std::string other = NAME + " #2";
    ASSERT_TRUE(wait_for([&] { return announcer.announced_name() == other; })) << log_.all();
    EXPECT_TRUE(wait_for([&] { return browsed(other, 8765); }));
    EXPECT_TRUE(browsed(NAME, 9000)) << "the first holder of the name keeps it";
    EXPECT_EQ(log_.count("is taken on the network; announcing as \"" + other + "\""), 1) << log_.all();
}

// Starts with no daemon. The announcer must log that once, announce when the daemon appears, drop
// its name when the daemon stops, and announce again after the restart.
TEST_F(PrivateAvahi, AnnouncesOnceTheDaemonComesAndAgainAfterItRestarts) {
    ZeroconfAnnouncer announcer(8765, log_.log());
    ASSERT_TRUE(wait_for([&] { return log_.count("Avahi daemon is not running") == 1; }, 5s)) << log_.all();
    EXPECT_EQ(announcer.announced_name(), "");

    start_avahi();
    ASSERT_TRUE(wait_for([&] { return announcer.announced_name() == NAME; })) << log_.all();
    EXPECT_TRUE(wait_for([] { return browsed(NAME, 8765); }));

    stop_avahi();
    ASSERT_TRUE(wait_for([&] { return announcer.announced_name().empty(); }, 5s)) << log_.all();
    start_avahi();
    ASSERT_TRUE(wait_for([&] { return announcer.announced_name() == NAME; })) << log_.all();
    EXPECT_TRUE(wait_for([] { return browsed(NAME, 8765); }));
    // One line for each outage, however long it lasted.
    EXPECT_EQ(log_.count("Avahi daemon is not running"), 1) << log_.all();
    EXPECT_EQ(log_.count("Lost the Avahi daemon"), 1) << log_.all();
}

// Runs everywhere: a machine without a system bus (a container, a minimal
// install) serves the page as always and says once why it is not announced.
TEST(ZeroconfAnnouncer, WithoutASystemBusThePageIsServedAndTheLogSaysSoOnce) {
    // Pointing the system bus address at a socket path in an empty directory makes every bus
    // connection fail.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string nowhere = "unix:path=" + dir.filePath(QStringLiteral("no-bus")).toStdString();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere.c_str(), 1);

    LogSink log;
    LyricServer server("127.0.0.1", 0);
    server.set_log(log.log());
    server.set_announced(true);
    server.start(nullptr);
    EXPECT_TRUE(server.is_serving());
    EXPECT_TRUE(wait_for([&] { return log.count("[ZEROCONF] Not announcing the lyrics page by name") == 1; }, 5s))
        << log.all();
    // The extra 300 ms gives any repeated log lines time to appear before the count is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log.count("[ZEROCONF]"), 1) << log.all();
    // The announcer object still exists while serving without a bus, but it holds no name.
    EXPECT_EQ(server.announcer()->announced_name(), "");
    // The server stops first; the bus variable is then cleared so later tests see the normal
    // address.
    server.stop();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace tolvo

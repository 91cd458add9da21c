#include "server/lyric_server.h"

#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "server/lyric_http_server.h"

namespace tolvo {
namespace {

constexpr int SERVING_NICENESS = 10;

void log_to_stdout(const std::string& line) {
    std::string text = line + '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The library only says that binding failed. Binding a socket of our own
// the same way tells why (0: it would work now).
int bind_error(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) return EINVAL;
    int error = 0;
    const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (fd < 0) {
        error = errno;
    } else {
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) error = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return error;
}

// Answering tablets must never make the playback worker late: the serving
// thread (and the network work done on its behalf) gives way to it.
void yield_to_playback() {
#ifdef __linux__
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), SERVING_NICENESS);
#endif
}

}  // namespace

LyricServer::LyricServer(std::string host, int port, TokenSource token)
    : host_(std::move(host)), port_(port), token_(std::move(token)), log_(log_to_stdout) {}

LyricServer::~LyricServer() { stop(); }

void LyricServer::start(LyricServerHost* window) {
    if (thread_.joinable()) return;

    ActionPoster post = queued_on(window != nullptr ? window->gui_context() : nullptr);
    auto server = std::make_unique<LyricHttpServer>(LyricHttpHandler(window, token_, std::move(post)), log_);
    const int bound = server->bind(host_, port_);
    if (bound < 0) {
        const int error = bind_error(host_, port_);
        if (error == EADDRINUSE) {
            port_in_use(window);
            return;
        }
        throw std::system_error(error != 0 ? error : EIO, std::generic_category(),
                                "lyrics web server on port " + std::to_string(port_));
    }

    server_ = std::move(server);
    bound_port_ = bound;
    thread_ = std::thread([this] {
        yield_to_playback();
        if (!server_->serve() && log_) log_("[LyricsServer] gestopt: the listening socket failed");
    });
    if (announce_) announcer_ = std::make_unique<ZeroconfAnnouncer>(bound, log_);
}

void LyricServer::stop() {
    // Withdrawn first, so no tablet is sent to a page that is going away.
    announcer_.reset();
    if (server_) server_->stop_serving();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    bound_port_ = 0;
}

void LyricServer::port_in_use(LyricServerHost* window) {
    const std::string port = std::to_string(port_);
    if (log_) log_("[LYRICS] Port " + port + " already in use; lyrics web server not started.");
    if (window == nullptr) return;
    try {
        window->warn_user("Lyrics web server",
                          "Could not start the lyrics web server on port " + port +
                              ".\n\n"
                              "Another Tolvo instance or another program is already using this port.\n"
                              "Tolvo will continue to run, but the browser lyrics viewer is disabled.");
    } catch (...) {
        // The warning is a courtesy; the program runs on without the viewer.
    }
}

}  // namespace tolvo

#pragma once
// The lyrics web server: the viewer page, /api/lyrics and the two
// remote-control endpoints on one port (8765 on all IPv4 interfaces by
// default), served by one background thread: requests are read from all
// connections at once and answered one at a time.
//
// Thread: construct, start, stop and destroy on the GUI thread. The serving
// thread reads through the attached host's server-thread functions and posts
// every change to the host's GUI context.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "server/lyric_http_handler.h"
#include "server/lyric_server_host.h"
#include "server/zeroconf_announcer.h"

namespace tolvo {

class LyricHttpServer;
using LogFunction = std::function<void(const std::string&)>;

class LyricServer {
public:
    static constexpr const char* DEFAULT_HOST = "0.0.0.0";
    static constexpr int DEFAULT_PORT = 8765;

    // `port` 0 picks any free port (tests). `token` gives the configured
    // control token; without one every remote command is refused.
    explicit LyricServer(std::string host = DEFAULT_HOST, int port = DEFAULT_PORT, TokenSource token = {});
    ~LyricServer();

    LyricServer(const LyricServer&) = delete;
    LyricServer& operator=(const LyricServer&) = delete;

    // Attaches `window` (may be null) and starts serving; does nothing while
    // already started. When the port is taken, logs it, warns through the
    // window and stays stopped. Any other failure to open the port throws
    // std::system_error.
    void start(LyricServerHost* window);

    // Ends serving and waits for the serving thread; a request being answered
    // finishes first (bounded by the connection limits). Safe when stopped.
    void stop();

    bool is_serving() const { return server_ != nullptr; }

    // The port being served, or 0 while stopped.
    int bound_port() const { return bound_port_; }

    // Where diagnostic lines go; standard output by default.
    void set_log(LogFunction log) { log_ = std::move(log); }

    // Whether start() also announces the page on the local network by name
    // (zeroconf), for as long as it serves. Off by default: tests on any
    // free port need not tell the network. Call before start().
    void set_announced(bool on) { announce_ = on; }

    // The announcement while serving with it on, else null.
    const ZeroconfAnnouncer* announcer() const { return announcer_.get(); }

private:
    void port_in_use(LyricServerHost* window);

    std::string host_;
    int port_;
    TokenSource token_;
    LogFunction log_;
    std::unique_ptr<LyricHttpServer> server_;
    std::thread thread_;
    int bound_port_ = 0;
    bool announce_ = false;
    std::unique_ptr<ZeroconfAnnouncer> announcer_;
};

}  // namespace tolvo

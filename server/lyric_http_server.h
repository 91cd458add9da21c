#pragma once
// The HTTP library's server, set up the way the lyrics server answers:
// every request goes to one LyricHttpHandler (no per-path routing in the
// library), GET only (501 for any other method), HTTP/1.1 connections kept
// open from one poll to the next (everything else answered as HTTP/1.0 and
// closed), whole uncompressed bodies, bounded connections (see
// ConnectionStream and ConnectionLoop): requests read from all connections
// at once, answered one at a time on the serving thread.
//
// Thread: construct and bind on one thread; serve() on the serving thread;
// stop_serving() from any thread. answer_bytes() on any one thread while not
// serving (tests, fuzzing).

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/lyric_http_handler.h"

namespace tolvo {

class ConnectionStream;
class ConnectionLoop;

using LogFunction = std::function<void(const std::string&)>;

class LyricHttpServer : public httplib::Server {
public:
    // Room for a whole stage of tablets connecting at once; the kernel caps
    // it at net.core.somaxconn.
    static constexpr int LISTEN_BACKLOG = 512;

    LyricHttpServer(LyricHttpHandler handler, LogFunction log);
    ~LyricHttpServer();

    // Binds like bind_to_port (port 0: any free port, returned) with address
    // reuse and the larger backlog. Returns -1 on failure.
    int bind(const std::string& host, int port);

    // Serves the bound socket until stop_serving(); false when the listening
    // socket failed. Closes the listening socket when it returns.
    bool serve();
    // Ends serve() soon, also when called before it has begun.
    void stop_serving();

    // The whole answer for one connection that sends `request`, as it would
    // go out on the socket ("" when the connection closes without one).
    std::string answer_bytes(std::string_view request);
    // The same into `answer`; true when the connection stays open for the
    // next request.
    bool answer_into(std::string_view request, std::string& answer);

private:
    void serve(ConnectionStream& strm, bool keep_alive);
    void fill(const httplib::Request& req, httplib::Response& res);

    LyricHttpHandler handler_;
    LogFunction log_;
    std::unique_ptr<ConnectionLoop> loop_;
};

}  // namespace tolvo

#include "server/lyric_http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "server/connection_stream.h"

namespace tolvo {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// Each accepted connection is served to its end before the next accept, on
// the listening thread itself: one request at a time, in arrival order.
class InlineTaskQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// The connection being served on this thread, so that a failing handler can
// drop its answer.
thread_local ConnectionStream* t_connection = nullptr;

// The library refuses request lines whose method it does not know with 400
// before any handler runs; a well-formed line with an unknown method is
// still a method this server does not implement.
bool unknown_method_line(const Request& req) {
    static const std::array<std::string_view, 10> known{"GET",     "HEAD",  "POST",  "PUT", "DELETE",
                                                        "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
    if (req.method.empty() || (req.version != "HTTP/1.0" && req.version != "HTTP/1.1")) return false;
    for (const char c : req.method) {
        if (c < 'A' || c > 'Z') return false;
    }
    for (const std::string_view m : known) {
        if (req.method == m) return false;
    }
    return true;
}

const char* error_text(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 416: return "Range Not Satisfiable";
        case 501: return "Not Implemented";
        default: return "Error";
    }
}

void set_text(Response& res, const char* text) {
    res.body = text;
    res.set_header("Content-Type", "text/plain; charset=utf-8");
}

}  // namespace

LyricHttpServer::LyricHttpServer(LyricHttpHandler handler, LogFunction log)
    : handler_(std::move(handler)), log_(std::move(log)) {
    new_task_queue = [] { return new InlineTaskQueue; };
    set_tcp_nodelay(true);
    // Plain address reuse: the library's default would also set SO_REUSEPORT,
    // which lets a second program bind the same port unnoticed.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_keep_alive_max_count(1);
    set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(ConnectionStream::READ_BUDGET));
    set_write_timeout(std::chrono::duration_cast<std::chrono::seconds>(ConnectionStream::WRITE_BUDGET));
    set_payload_max_length(ConnectionStream::MAX_REQUEST_BYTES);

    // Every request is answered before the library's own routing, so no
    // path ever meets its regular expressions and no request body is read.
    set_pre_routing_handler([this](const Request& req, Response& res) {
        fill(req, res);
        return HandlerResponse::Handled;
    });
    // An HTTP/1.0 server sends no interim "100 Continue": answer at once.
    set_expect_100_continue_handler([this](const Request& req, Response& res) {
        fill(req, res);
        return res.status;
    });
    set_error_handler(HandlerWithResponse([](const Request& req, Response& res) {
        if (!res.body.empty()) return HandlerResponse::Unhandled;  // one of our JSON errors
        if (res.status == 400 && unknown_method_line(req)) res.status = 501;
        set_text(res, error_text(res.status));
        return HandlerResponse::Handled;
    }));
}

void LyricHttpServer::fill(const Request& req, Response& res) {
    // The request object is the library's own mutable local, handed on as
    // const. Clearing these makes every answer whole and uncompressed, as
    // the viewer and the byte-exact API expect: no partial bodies for Range
    // headers, no brotli for the page.
    auto& mutable_req = const_cast<Request&>(req);
    mutable_req.ranges.clear();
    mutable_req.headers.erase("Accept-Encoding");

    if (req.method != "GET") {
        res.status = 501;
        set_text(res, "Unsupported method");
        return;
    }
    try {
        HttpAnswer a = handler_.answer(req.target);
        res.status = a.status;
        res.body = std::move(a.body);
        res.set_header("Content-Type", a.content_type);
    } catch (const std::exception& e) {
        if (log_) log_(std::string("[LYRICS] Request failed: ") + e.what());
        if (t_connection != nullptr) t_connection->abort();
        res.status = 500;
    } catch (...) {
        if (log_) log_("[LYRICS] Request failed");
        if (t_connection != nullptr) t_connection->abort();
        res.status = 500;
    }
}

int LyricHttpServer::bind(const std::string& host, int port) {
    int bound = -1;
    if (port == 0) {
        bound = bind_to_any_port(host);
    } else if (bind_to_port(host, port)) {
        bound = port;
    }
    if (bound < 0) return -1;
    // The library listens with a backlog of 5; listening again on the bound
    // socket raises it.
    ::listen(svr_sock_, LISTEN_BACKLOG);
    return bound;
}

void LyricHttpServer::serve(ConnectionStream& strm) {
    t_connection = &strm;
    bool connection_closed = false;
    process_request(strm, /*close_connection=*/true, connection_closed, nullptr);
    t_connection = nullptr;
}

std::string LyricHttpServer::answer_bytes(std::string_view request) {
    ConnectionStream strm(request);
    serve(strm);
    return std::string(strm.answer());
}

bool LyricHttpServer::process_and_close_socket(socket_t sock) {
    ConnectionStream strm(sock);
    serve(strm);
    strm.flush();
    ::close(sock);
    return true;
}

}  // namespace tolvo

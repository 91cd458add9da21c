#include "server/lyric_http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>

#include "server/connection_loop.h"
#include "server/connection_stream.h"

namespace tolvo {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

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

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

// Headers that mean nothing to this server and that the library would act
// on: it answers every request whole (so a Range, even a malformed one, does
// not change the answer) and sends no interim answers (so Expect asks for
// nothing). Leaving them out of what the library reads gives such requests
// the answer any other request gets. Returns the request itself when it has
// none of them, else a copy without them in `scratch`.
std::string_view without_ignored_headers(std::string_view request, std::string& scratch) {
    const std::size_t headers_end = request.find("\r\n\r\n");
    std::size_t line = request.find("\r\n");
    if (line == std::string_view::npos || headers_end == std::string_view::npos) return request;
    line += 2;
    bool copied = false;
    std::size_t kept_from = 0;
    while (line < headers_end + 2) {
        const std::size_t line_end = request.find("\r\n", line);
        const std::string_view text = request.substr(line, line_end - line);
        const std::string_view name = text.substr(0, text.find(':'));
        if (same_name(name, "range") || same_name(name, "expect")) {
            if (!copied) {
                scratch.clear();
                copied = true;
            }
            scratch.append(request.substr(kept_from, line - kept_from));
            kept_from = line_end + 2;
        }
        line = line_end + 2;
    }
    if (!copied) return request;
    scratch.append(request.substr(kept_from));
    return scratch;
}

}  // namespace

LyricHttpServer::LyricHttpServer(LyricHttpHandler handler, LogFunction log)
    : handler_(std::move(handler)), log_(std::move(log)) {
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
    set_error_handler(HandlerWithResponse([](const Request& req, Response& res) {
        if (!res.body.empty()) return HandlerResponse::Unhandled;  // one of our JSON errors
        if (res.status == 400 && unknown_method_line(req)) res.status = 501;
        set_text(res, error_text(res.status));
        return HandlerResponse::Handled;
    }));
}

void LyricHttpServer::fill(const Request& req, Response& res) {
    // The request object is the library's own mutable local, handed on as
    // const. Without Accept-Encoding every answer goes out uncompressed, as
    // the viewer and the byte-exact API expect: no brotli for the page.
    auto& mutable_req = const_cast<Request&>(req);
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
    // Accepted sockets inherit TCP_NODELAY from the listening one (Linux), so
    // no connection needs a call of its own for it: answers leave at once.
    int yes = 1;
    ::setsockopt(svr_sock_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ConnectionLoop::Limits limits;
    limits.max_request_bytes = ConnectionStream::MAX_REQUEST_BYTES;
    limits.read_budget = ConnectionStream::READ_BUDGET;
    limits.write_budget = ConnectionStream::WRITE_BUDGET;
    loop_ = std::make_unique<ConnectionLoop>(
        svr_sock_, [this](std::string_view request, std::string& answer) { answer_into(request, answer); }, limits);
    return bound;
}

LyricHttpServer::~LyricHttpServer() {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
}

bool LyricHttpServer::serve() {
    if (!loop_) return false;
    const bool ok = loop_->run();
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
    return ok;
}

void LyricHttpServer::stop_serving() {
    if (loop_) loop_->stop();
}

void LyricHttpServer::serve(ConnectionStream& strm) {
    t_connection = &strm;
    bool connection_closed = false;
    process_request(strm, /*close_connection=*/true, connection_closed, nullptr);
    t_connection = nullptr;
}

void LyricHttpServer::answer_into(std::string_view request, std::string& answer) {
    thread_local std::string scratch;
    ConnectionStream strm(without_ignored_headers(request, scratch), answer);
    serve(strm);
}

std::string LyricHttpServer::answer_bytes(std::string_view request) {
    std::string answer;
    answer_into(request, answer);
    return answer;
}

}  // namespace tolvo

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
// Methods are case-sensitive: "get" is a method of its own, and not one
// this server implements.
bool unknown_method_line(const Request& req) {
    static const std::array<std::string_view, 10> known{"GET",     "HEAD",  "POST",  "PUT", "DELETE",
                                                        "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
    if (req.method.empty() || (req.version != "HTTP/1.0" && req.version != "HTTP/1.1")) return false;
    for (const char c : req.method) {
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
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

// Whether the connection can stay open after answering `request`: an
// HTTP/1.1 GET without a body that does not ask to close. Anything else is
// answered and closed, so no unread body is ever taken for a next request.
bool keeps_connection(std::string_view request) {
    const std::size_t line_end = request.find("\r\n");
    if (line_end == std::string_view::npos) return false;
    const std::string_view line = request.substr(0, line_end);
    if (line.substr(0, 4) != "GET " || line.size() < 9 || line.substr(line.size() - 9) != " HTTP/1.1") return false;
    std::size_t at = line_end + 2;
    while (at < request.size()) {
        const std::size_t end = request.find("\r\n", at);
        if (end == std::string_view::npos || end == at) break;
        const std::string_view text = request.substr(at, end - at);
        const std::size_t colon = text.find(':');
        const std::string_view name = text.substr(0, colon);
        const std::string_view value = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
        if (same_name(name, "content-length")) {
            if (value.find_first_not_of(" \t0") != std::string_view::npos) return false;
        } else if (same_name(name, "transfer-encoding")) {
            return false;
        } else if (same_name(name, "connection")) {
            std::string lower(value);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower.find("close") != std::string::npos) return false;
        }
        at = end + 2;
    }
    return true;
}

// HTTP/1.1 keeps connections open without saying so; the library's
// Keep-Alive line would only add bytes to every poll.
void drop_keep_alive_line(std::string& answer) {
    const std::size_t headers_end = answer.find("\r\n\r\n");
    const std::size_t at = answer.find("\r\nKeep-Alive: ");
    if (at == std::string::npos || at >= headers_end) return;
    const std::size_t end = answer.find("\r\n", at + 2);
    answer.erase(at, end - at);
}

bool answer_keeps_connection(std::string_view answer) {
    return answer.substr(0, 13) == "HTTP/1.1 200 " || answer.substr(0, 13) == "HTTP/1.1 304 ";
}

// The request with every bare LF of its header block made a CRLF, the only
// line end the library reads; the request itself when it has none.
std::string_view with_crlf_lines(std::string_view request, std::string& scratch) {
    bool bare = false;
    for (std::size_t lf = request.find('\n'); lf != std::string_view::npos; lf = request.find('\n', lf + 1)) {
        if (lf == 0 || request[lf - 1] != '\r') {
            bare = true;
            break;
        }
    }
    if (!bare) return request;
    scratch.clear();
    for (std::size_t i = 0; i < request.size(); ++i) {
        if (request[i] == '\n' && (i == 0 || request[i - 1] != '\r')) scratch.push_back('\r');
        scratch.push_back(request[i]);
    }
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
    set_keep_alive_max_count(1000);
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
        HttpAnswer a = handler_.answer(req.target, req.get_header_value("If-None-Match"));
        res.status = a.status;
        res.body = std::move(a.body);
        if (!a.etag.empty()) res.set_header("ETag", "\"" + a.etag + "\"");
        if (a.status != 304) res.set_header("Content-Type", a.content_type);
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
#ifdef TCP_DEFER_ACCEPT
    // A connection is handed over only once its request begins to arrive:
    // devices that connect and say nothing never take a place among the
    // connections being served.
    int defer_seconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(ConnectionStream::READ_BUDGET).count());
    ::setsockopt(svr_sock_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof defer_seconds);
#endif
    ConnectionLoop::Limits limits;
    limits.max_request_bytes = ConnectionStream::MAX_REQUEST_BYTES;
    limits.read_budget = ConnectionStream::READ_BUDGET;
    limits.write_budget = ConnectionStream::WRITE_BUDGET;
    limits.idle_budget = ConnectionStream::IDLE_BUDGET;
    loop_ = std::make_unique<ConnectionLoop>(
        svr_sock_, [this](std::string_view request, std::string& answer) { return answer_into(request, answer); },
        limits);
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

void LyricHttpServer::serve(ConnectionStream& strm, bool keep_alive) {
    t_connection = &strm;
    bool connection_closed = false;
    process_request(strm, /*close_connection=*/!keep_alive, connection_closed, nullptr);
    t_connection = nullptr;
}

bool LyricHttpServer::answer_into(std::string_view request, std::string& answer) {
    thread_local std::string scratch;
    thread_local std::string crlf;
    request = with_crlf_lines(request, crlf);
    const bool keep = keeps_connection(request);
    ConnectionStream strm(without_ignored_headers(request, scratch), answer, keep);
    serve(strm, keep);
    if (!keep || answer.empty()) return false;
    drop_keep_alive_line(answer);
    if (answer_keeps_connection(answer)) return true;
    // Errors close the connection: whatever went wrong stays with it.
    const std::size_t line_end = answer.find("\r\n");
    if (line_end != std::string::npos) answer.insert(line_end + 2, "Connection: close\r\n");
    return false;
}

std::string LyricHttpServer::answer_bytes(std::string_view request) {
    std::string answer;
    answer_into(request, answer);
    return answer;
}

}  // namespace tolvo

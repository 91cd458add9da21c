// The lyrics server against what a network can send: other methods, raw
// protocol details, hostile targets, stalled and oversized requests, a taken
// port, failures while answering, restarts.
#include <chrono>
#include <thread>

#include "server/connection_stream.h"
#include "server/lyric_http_server.h"
#include "tests/server/http_fixture.h"
#include "tests/server/raw_client.h"
#include "server/viewer_page.h"

namespace tolvo::test {
namespace {

// Cuts the answer at its first CRLF, so "HTTP/1.0 200 OK\r\n..." gives "HTTP/1.0 200 OK"; with no
// CRLF, find returns npos and substr keeps the whole string, so an empty answer gives an empty
// line.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Each request is either HTTP/1.0 or asks to close (as "close" or "Close"). The test expects each
// to get an HTTP/1.0 status line, a Content-Length and an explicit Connection: close, and then be
// closed. HTTP/1.0 with keep-alive is closed as well.
TEST_F(ServerHttpTest, Http10AndClosingRequestsGetOneAnswerPerConnection) {
    const int port = server->bound_port();
    for (const char* request : {"GET /api/lyrics HTTP/1.0\r\n\r\n",
                                "GET /api/lyrics HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
                                "GET /api/lyrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                "GET /api/state HTTP/1.1\r\nHost: x\r\nConnection: Close\r\n\r\n"}) {
        // A fresh connection per case, since each case ends with the server closing it.
        RawConnection c(port);
        ASSERT_TRUE(c.connected());
        c.send(request);
        bool closed = false;
        // read_all reports through closed whether the server ended the connection, which every one
        // of these requests must cause.
        const std::string answer = c.read_all(&closed);
        EXPECT_TRUE(closed) << request;
        EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK") << request;
        EXPECT_NE(answer.find("\r\nContent-Length: "), std::string::npos);
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
    }
    // A second request pipelined behind a closing one is not answered.
    RawConnection c(port);
    c.send("GET /api/lyrics HTTP/1.0\r\n\r\nGET /api/lyrics HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string answer = c.read_all();
    // The search starts at offset 1 so the first answer's own status line is skipped; any later
    // "HTTP/1." would mean the pipelined second request was answered.
    EXPECT_EQ(answer.find("HTTP/1.", 1), std::string::npos);
}

// A page polls on one connection: no handshake per poll, and the answers
// carry no header that only repeats what HTTP/1.1 means anyway.
TEST_F(ServerHttpTest, Http11ConnectionsStayOpenFromPollToPoll) {
    const int port = server->bound_port();
    RawConnection c(port);
    ASSERT_TRUE(c.connected());
    // Three polls on the same RawConnection show the connection outlives each answer.
    for (int i = 0; i < 3; ++i) {
        c.send("GET /api/state HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n");
        const std::string answer = c.read_answer();
        EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << "poll " << i;
        // Neither header may appear, because an HTTP/1.1 answer is persistent by default.
        EXPECT_EQ(answer.find("Connection:"), std::string::npos);
        EXPECT_EQ(answer.find("Keep-Alive"), std::string::npos);
    }
    // Pipelined requests are answered in order; a closing one ends it.
    c.send("GET /api/state HTTP/1.1\r\nHost: x\r\n\r\nGET /x HTTP/1.1\r\nHost: x\r\n\r\n"
           "GET /api/state HTTP/1.1\r\nConnection: close\r\n\r\nGET /api/state HTTP/1.1\r\n\r\n");
    // Four pipelined requests. The first two are answered as HTTP/1.1, and the second (/x) is
    // expected to carry text/html. The third has Connection: close, so it is answered as HTTP/1.0
    // and ends the connection. The fourth gets nothing: read_all returns empty and closed.
    EXPECT_EQ(status_line(c.read_answer()), "HTTP/1.1 200 OK");
    EXPECT_NE(c.read_answer().find("text/html"), std::string::npos);
    EXPECT_EQ(status_line(c.read_answer()), "HTTP/1.0 200 OK");
    bool closed = false;
    EXPECT_EQ(c.read_all(&closed), "");
    EXPECT_TRUE(closed);

    // An error answer says it closes, and does.
    RawConnection refused(port);
    // The control command without a token is refused with 403. That answer announces Connection:
    // close, and the state request pipelined behind it is never answered.
    refused.send("GET /api/control?cmd=play HTTP/1.1\r\nHost: x\r\n\r\nGET /api/state HTTP/1.1\r\n\r\n");
    const std::string error = refused.read_all(&closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(status_line(error), "HTTP/1.1 403 Forbidden");
    EXPECT_NE(error.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_EQ(error.find("HTTP/1.", 1), std::string::npos);

    // A request with a body is answered and closed: its body is never
    // taken for a next request.
    RawConnection posted(port);
    // The trailing "GET / HTTP/1.1\r\n\r\n" is 18 bytes, all inside the declared 20-byte body. Any
    // second status line would therefore mean body bytes were parsed as a request.
    posted.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 20\r\n\r\nGET / HTTP/1.1\r\n\r\n");
    const std::string answer = posted.read_all(&closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(status_line(answer), "HTTP/1.0 501 Not Implemented");
    EXPECT_EQ(answer.find("HTTP/1.", 1), std::string::npos);
}

// An idle kept connection is closed after its budget, without an answer.
TEST_F(ServerHttpTest, IdleKeptConnectionIsClosedAfterItsBudget) {
    RawConnection c(server->bound_port(), 20);
    c.send("GET /api/state HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(status_line(c.read_answer()), "HTTP/1.1 200 OK");
    // Timing starts only after the first answer, so the 4 to 8 s window measures the idle time
    // until the server closes the kept connection.
    const auto begun = std::chrono::steady_clock::now();
    bool closed = false;
    EXPECT_EQ(c.read_all(&closed), "");
    EXPECT_TRUE(closed);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_GT(s, 4.0);
    EXPECT_LT(s, 8.0);
}

TEST_F(ServerHttpTest, OnlyGetIsImplemented) {
    // The POST carries the fixture's token, so its 501 comes from the method, not from
    // authorization. Put, Delete, Options and Head are refused the same way.
    EXPECT_EQ(client->Post("/api/control?cmd=play&token=s3cret", "x", "text/plain")->status, 501);
    EXPECT_EQ(client->Put("/api/lyrics", "x", "text/plain")->status, 501);
    EXPECT_EQ(client->Delete("/api/lyrics")->status, 501);
    EXPECT_EQ(client->Options("/")->status, 501);
    EXPECT_EQ(client->Head("/api/lyrics")->status, 501);
    const int port = server->bound_port();
    // A method outside HTTP's own set gets the same 501 as the known ones.
    EXPECT_EQ(status_line(raw_exchange(port, "BREW /pot HTTP/1.0\r\n\r\n")), "HTTP/1.0 501 Not Implemented");
    // A body that is never read does not delay the refusal.
    EXPECT_EQ(status_line(raw_exchange(port, "POST / HTTP/1.0\r\nContent-Length: 100000000\r\n\r\nabc")),
              "HTTP/1.0 501 Not Implemented");
    // An empty run_posted shows that none of the refused requests posted an action to the GUI
    // thread, not even the play command.
    EXPECT_TRUE(run_posted().empty());
}

// Hand-typed requests (a terminal, a small device's firmware) end lines
// with a bare LF; a method in lower case is still a method, not garbage.
TEST_F(ServerHttpTest, BareLineFeedsAndLowerCaseMethods) {
    const int port = server->bound_port();
    struct Case {
        const char* request;
        const char* status;
    };
    // Bare LF line ends, including a header block that mixes "Host: x\n" with a final CRLF, are
    // parsed as requests. "get", "Get" and "post" are matched case-sensitively, so they get 501
    // rather than 400. The HTTP/1.1 "Get" request is also answered as HTTP/1.0.
    for (const Case& c : {Case{"GET /api/lyrics HTTP/1.0\n\n", "HTTP/1.0 200 OK"},
                          Case{"GET /api/state HTTP/1.0\nHost: x\nAccept: */*\n\n", "HTTP/1.0 200 OK"},
                          Case{"GET /api/state HTTP/1.0\r\nHost: x\n\r\n", "HTTP/1.0 200 OK"},
                          Case{"get /api/lyrics HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
                          Case{"Get / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
                          Case{"post /api/control HTTP/1.0\n\n", "HTTP/1.0 501 Not Implemented"}}) {
        const std::string answer = raw_exchange(port, c.request);
        EXPECT_EQ(status_line(answer), c.status) << c.request;
    }
    // Kept open across bare-LF requests too.
    RawConnection kept(port);
    // Two bare-LF HTTP/1.1 requests on one connection, each answered with HTTP/1.1 200, show the
    // connection is kept after them too.
    for (int i = 0; i < 2; ++i) {
        kept.send("GET /api/state HTTP/1.1\nHost: x\n\n");
        EXPECT_EQ(status_line(kept.read_answer()), "HTTP/1.1 200 OK") << i;
    }
    EXPECT_TRUE(run_posted().empty());
}

TEST_F(ServerHttpTest, WholeUncompressedBodiesWhateverTheClientAsks) {
    const int port = server->bound_port();
    const std::string page(viewer_page_html());
    // Accept-Encoding and Range are both ignored: no Content-Encoding, and a Content-Length equal
    // to the whole viewer_page_html() size.
    const std::string answer = raw_exchange(
        port, "GET / HTTP/1.0\r\nHost: x\r\nAccept-Encoding: gzip, deflate, br\r\nRange: bytes=0-9\r\n\r\n");
    EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK");
    EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos);
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(page.size()) + "\r\n"), std::string::npos);
    // Everything after the first blank line must equal the page byte for byte.
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), page);
}

// An HTTP/1.0 server that answers whole bodies has nothing to say to these
// headers: the path alone selects the answer, byte for byte.
TEST_F(ServerHttpTest, ExpectAndRangeHeadersLeaveTheAnswerAlone) {
    const int port = server->bound_port();
    // Well-formed, malformed, odd-case and combined Expect and Range headers. Each must leave the
    // answer identical to the plain one.
    const char* headers[] = {
        "Expect: 100-continue\r\n", "expect: 100-Continue\r\nContent-Length: 0\r\n", "Expect: teapot\r\n",
        "Range: bytes=0-9\r\n",     "Range: bytes=abc\r\n",    "Range: bytes=9-1\r\n",
        "RANGE: lines=1-2\r\n",      "Range: bytes=0-1,2-3,4-5\r\nExpect: 100-continue\r\n",
    };
    // The page, plus a control command and a family request, both carrying the fixture's token.
    for (const char* target : {"/", "/api/control?cmd=dance&token=s3cret", "/api/family?family=two&token=s3cret"}) {
        // Closed after its answer, so that each exchange ends at once.
        const std::string plain = "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
        // The answer without extra headers is the reference. The Content-Length check makes sure
        // it is a full answer and not the empty result of a failed exchange.
        const std::string expected = raw_exchange(port, plain + "\r\n");
        ASSERT_NE(expected.find("\r\nContent-Length: "), std::string::npos);
        for (const char* header : headers) {
            SCOPED_TRACE(std::string(target) + " with " + header);
            // Whole answers are compared, headers included, not just status lines.
            EXPECT_EQ(raw_exchange(port, plain + header + "\r\n"), expected);
        }
    }
}

TEST_F(ServerHttpTest, HostileTargetsGetAnAnswerAndChangeNothing) {
    const int port = server->bound_port();
    const std::string huge_value(7000, 'A');
    // Broken percent escapes, encoded NULs, an overlong number, a 7000-byte token, repeated
    // parameters, 3000 ampersands and a 20000-byte path.
    const std::string targets[] = {
        "/api/control?cmd=play&token=%",
        "/api/control?cmd=play&token=%G0%%%",
        "/api/control?cmd=play&token=s3cret%00",
        "/api/control?cmd=play%00&token=s3cret",
        "/api/control?cmd=trans_set&value=99999999999999999999999999999999&token=wrong",
        "/api/control?token=" + huge_value + "&cmd=play",
        "/api/family?family=%FF%FE&value=%00&token=s3cret",
        "/api/family?family=1&family=2&value=3&value=4&token=x&token=s3cret",
        "/api/lyrics%00/x",
        "/%00%00%00",
        "/api/control?" + std::string(3000, '&') + "cmd=play",
        "/" + std::string(20000, 'x'),
    };
    for (const std::string& target : targets) {
        const std::string answer = raw_exchange(port, "GET " + target + " HTTP/1.0\r\n\r\n");
        const std::string line = status_line(answer);
        // Any of four status lines, or no answer at all, passes. What counts is that no action is
        // posted and the server still answers afterwards.
        EXPECT_TRUE(line == "HTTP/1.0 200 OK" || line == "HTTP/1.0 400 Bad Request" ||
                    line == "HTTP/1.0 403 Forbidden" || line == "HTTP/1.0 414 URI Too Long" || answer.empty())
            << target.substr(0, 80) << " -> " << line;
    }
    // The repeated-parameter case above used the first token, which is wrong.
    EXPECT_TRUE(run_posted().empty());
    // A normal request after all the hostile ones must still succeed.
    EXPECT_EQ(get("/api/lyrics")->status, 200);
}

TEST_F(ServerHttpTest, OversizedRequestIsCutOffAndTheServerGoesOn) {
    RawConnection c(server->bound_port());
    std::string request = "GET /api/lyrics HTTP/1.0\r\n";
    // Each filler header is about 1014 bytes, so 40 of them make a request of just over 40 KB. The
    // test expects the connection to be closed without a 200.
    for (int i = 0; i < 40; ++i) request += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
    request += "\r\n";
    c.send(request);
    bool closed = false;
    const std::string answer = c.read_all(&closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.find("200 OK"), std::string::npos);
    EXPECT_EQ(get("/api/lyrics")->status, 200);
}

TEST_F(ServerHttpTest, StalledClientIsDroppedWithinItsBudget) {
    RawConnection stalled(server->bound_port(), 20);
    ASSERT_TRUE(stalled.connected());
    stalled.send("GET /api/lyr");  // and nothing more
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // The next client waits at most for the stalled one's read budget.
    client->set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(ConnectionStream::READ_BUDGET) +
                             std::chrono::seconds(3));
    auto res = get("/api/lyrics");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    bool closed = false;
    // The stalled client is then closed with no answer at all.
    EXPECT_EQ(stalled.read_all(&closed), "");
    EXPECT_TRUE(closed);
}

TEST_F(ServerHttpTest, FailureWhileAnsweringClosesWithoutAnswerAndIsLogged) {
    // With the host's fail_reads set, the test expects no bytes and exactly one log line. Clearing
    // the flag shows the server goes on answering.
    host.fail_reads = true;
    const std::string answer = raw_exchange(server->bound_port(), "GET /api/lyrics HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer, "");
    host.fail_reads = false;
    EXPECT_EQ(get("/api/lyrics")->status, 200);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[LYRICS] Request failed: label copy failed");
}

TEST_F(ServerHttpTest, TakenPortIsReportedOnceAndTheFirstServerGoesOn) {
    const int port = server->bound_port();
    // A second LyricServer on the port the fixture's server already holds. start does not throw,
    // is_serving stays false, and one log line and one warning reach its own host.
    LyricServer second("127.0.0.1", port);
    std::vector<std::string> lines;
    second.set_log([&](const std::string& l) { lines.push_back(l); });
    FakeHost other;
    second.start(&other);
    EXPECT_FALSE(second.is_serving());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[LYRICS] Port " + std::to_string(port) + " already in use; lyrics web server not started.");
    ASSERT_EQ(other.warnings.size(), 1u);
    EXPECT_EQ(other.warnings[0].first, "Lyrics web server");
    EXPECT_EQ(other.warnings[0].second,
              "Could not start the lyrics web server on port " + std::to_string(port) +
                  ".\n\nAnother Tolvo instance or another program is already using this port.\n"
                  "Tolvo will continue to run, but the browser lyrics viewer is disabled.");
    EXPECT_EQ(get("/api/lyrics")->status, 200);
}

TEST_F(ServerHttpTest, OtherBindFailuresReachTheCaller) {
    LyricServer unroutable("203.0.113.7", 0);  // an address this machine does not have
    // A bind failure other than a taken port is thrown from start as std::system_error, unlike the
    // taken port above, which is only logged and warned about.
    EXPECT_THROW(unroutable.start(&host), std::system_error);
    EXPECT_FALSE(unroutable.is_serving());
}

TEST_F(ServerHttpTest, StopStartAndRepeatedCalls) {
    // Starting twice, stopping twice and stopping a never-started server are all expected to be
    // harmless.
    server->start(&host);  // already started: nothing happens
    EXPECT_TRUE(server->is_serving());
    const int port = server->bound_port();
    server->stop();
    server->stop();
    EXPECT_FALSE(server->is_serving());
    // After stop, a new connection to the old port must fail.
    EXPECT_FALSE(RawConnection(port, 2).connected());

    LyricServer again("127.0.0.1", port);  // the port is free again at once
    again.start(&host);
    EXPECT_TRUE(again.is_serving());
    again.stop();

    LyricServer never_started;
    never_started.stop();
}

// answer_bytes runs a request with no sockets: request bytes in, the whole answer's bytes out.
TEST(LyricHttpServerBytes, RequestBytesInAnswerBytesOut) {
    LyricHttpServer server(LyricHttpHandler(nullptr, {}, {}), {});
    const std::string answer = server.answer_bytes("GET /api/control?cmd=play HTTP/1.0\r\n\r\n");
    // Without a token the control command gets a 403 with a JSON body; Content-Length 38 is
    // exactly that body's length.
    EXPECT_EQ(answer,
              "HTTP/1.0 403 Forbidden\r\nConnection: close\r\nContent-Length: 38\r\n"
              "Content-Type: application/json; charset=utf-8\r\n\r\n"
              R"({"ok": false, "error": "unauthorized"})");
    // Empty input yields empty output, garbage yields 400, and an HTTP/1.1 request with Expect
    // gets its 200 directly.
    EXPECT_EQ(server.answer_bytes(""), "");
    EXPECT_EQ(status_line(server.answer_bytes("garbage\r\n\r\n")), "HTTP/1.0 400 Bad Request");
    EXPECT_EQ(status_line(server.answer_bytes("GET / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n")),
              "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace tolvo::test

// The lyrics server's endpoints over real HTTP: statuses, headers, the exact
// JSON texts, and what remote commands make the window do.
#include "tests/server/fixtures.h"
#include "tests/server/http_fixture.h"
#include "tests/server/raw_client.h"

#include <algorithm>
#include <functional>
#include "server/viewer_page.h"

namespace tolvo::test {
namespace {

// Bodies are compared byte for byte, so the server's spacing after each colon and comma is part of
// the contract.
const char* const OK = R"({"ok": true})";
const char* const UNAUTHORIZED = R"({"ok": false, "error": "unauthorized"})";

LyricSnapshot small_song() {
    LyricSnapshot s;
    s.current_line = "Hello";
    s.next_line = "World";
    s.next_line_time = 4.0;
    s.elapsed = 2.5;
    s.total = 60.0;
    s.playing = true;
    s.song_path = "/songs/Test.kar";
    s.family = std::array<int, 8>{127, 127, 127, 127, 127, 127, 127, 127};
    s.lyrics = song_lyrics({seg(2.0, "Hel", 0), seg(2.5, "lo", 0, true), seg(4.0, "World", 1)});
    s.chords = chord_list(2);
    return s;
}

TEST_F(ServerHttpTest, LyricStateExactlyAsBuilt) {
    host.source.set(small_song());
    host.source.transpose = 3;
    host.set_labels({"ignored", "Next: Second song"});
    auto res = get("/api/lyrics");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
    EXPECT_EQ(res->get_header_value("Connection"), "close");
    EXPECT_EQ(res->body,
              R"({"current": "Hello", "next": "World", "next_in": 1.5, "next_abs": 4.0, "elapsed": 2.5, )"
              R"("total": 60.0, "title": "Test.kar", "next_title": "Next: Second song", )"
              R"("lines": [[{"t": 2.0, "text": "Hel", "played": true, "join_left": false}, )"
              R"({"t": 2.5, "text": "lo", "played": true, "join_left": true}], )"
              R"([{"t": 4.0, "text": "World", "played": false, "join_left": false}]], "playing": true, )"
              R"("family": [127, 127, 127, 127, 127, 127, 127, 127], )"
              R"("chords": [{"start": 0.0, "end": 2.0, "label": "C", "active": false}, )"
              R"({"start": 2.0, "end": 4.0, "label": "G", "active": true}], "chords_detected": false, "transpose": 3, "built_at": 0.0})");
    // Reading state must never post work to the GUI thread.
    EXPECT_TRUE(run_posted().empty());
}

// A page polls the small live state and fetches the song only when its
// revision moves; the song's ETag is that revision.
TEST_F(ServerHttpTest, LiveStateAndSongByRevision) {
    // The revision is read from /api/state and built into the expected texts, because only its
    // presence is fixed, not its value.
    LyricSnapshot snap = small_song();
    snap.built_at = 7.25;
    host.source.set(snap);
    host.set_labels({"ignored", "Next: Second song"});
    auto state = get("/api/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    EXPECT_EQ(state->get_header_value("Content-Type"), "application/json; charset=utf-8");
    const QJsonObject o = parse_object(state->body);
    const std::string rev = o["rev"].toString().toStdString();
    ASSERT_FALSE(rev.empty());
    EXPECT_EQ(state->body, R"({"elapsed": 2.5, "total": 60.0, "playing": true, "title": "Test.kar", )"
                           R"("next_title": "Next: Second song", "transpose": 0, )"
                           R"("family": [127, 127, 127, 127, 127, 127, 127, 127], "rev": ")" +
                               rev + R"(", "built_at": 7.25, "no_output": false, "tempo": 100, "bpm": 0.0})");

    auto song = get("/api/song");
    ASSERT_TRUE(song);
    EXPECT_EQ(song->status, 200);
    EXPECT_EQ(song->get_header_value("ETag"), "\"" + rev + "\"");
    // Unlike /api/lyrics, the song body does not depend on the position: every segment is unplayed
    // and no chord has an active flag.
    EXPECT_EQ(song->body,
              R"({"rev": ")" + rev + R"(", )"
              R"("lines": [[{"t": 2.0, "text": "Hel", "played": false, "join_left": false}, )"
              R"({"t": 2.5, "text": "lo", "played": false, "join_left": true}], )"
              R"([{"t": 4.0, "text": "World", "played": false, "join_left": false}]], )"
              R"("chords": [{"start": 0.0, "end": 2.0, "label": "C"}, {"start": 2.0, "end": 4.0, "label": "G"}], )"
              R"("chords_detected": false})");

    // A matching If-None-Match gets 304 with an empty body. A list of other tags, one of them
    // weak, does not match and gets 200.
    httplib::Headers same{{"If-None-Match", "\"" + rev + "\""}};
    auto unchanged = client->Get("/api/song", same);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->status, 304);
    EXPECT_TRUE(unchanged->body.empty());
    auto other = client->Get("/api/song", httplib::Headers{{"If-None-Match", "\"0-0\", W/\"1-1\""}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);

    // The song moves on (only the position changed): the same revision.
    snap.elapsed = 30.0;
    host.source.set(snap);
    EXPECT_EQ(parse_object(get("/api/state")->body)["rev"].toString().toStdString(), rev);

    // Each of these changes what /api/song says, and so its revision.
    std::vector<std::string> seen{rev};
    // Applies one change and checks that it yields a revision never seen before. A conditional GET
    // carrying the previous revision, seen[size - 2], must then get 200 and the new ETag.
    const auto revision_after = [&](const char* what, const std::function<void()>& change) {
        change();
        const std::string now = parse_object(get("/api/state")->body)["rev"].toString().toStdString();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), now), 0) << what;
        seen.push_back(now);
        auto fresh = client->Get("/api/song", httplib::Headers{{"If-None-Match", "\"" + seen[seen.size() - 2] + "\""}});
        ASSERT_TRUE(fresh) << what;
        EXPECT_EQ(fresh->status, 200) << what;
        EXPECT_EQ(fresh->get_header_value("ETag"), "\"" + now + "\"") << what;
    };
    // Changing transpose alone is enough to change the revision.
    revision_after("transposed", [&] { host.source.transpose = 2; });
    revision_after("transposed chords", [&] {
        snap.chords = chord_list(3);
        host.source.set(snap);
    });
    revision_after("chords detected", [&] {
        snap.chords = chord_list(4);
        snap.chords_detected = true;
        host.source.set(snap);
    });
    revision_after("another song", [&] {
        snap.lyrics = song_lyrics({seg(1.0, "New", 0)});
        snap.song_path = "/songs/Other.kar";
        host.source.set(snap);
    });
    EXPECT_TRUE(run_posted().empty());
}

// Polled five times a second by every tablet for a whole gig: the state
// and its headers stay well under a kilobyte.
TEST_F(ServerHttpTest, LiveStateIsSmallOnTheWire) {
    LyricSnapshot snap = small_song();
    snap.lyrics = song_lyrics(std::vector<LyricSegment>(2000, seg(1.0, "a syllable of some length", 0)));
    snap.song_path = "/songs/" + std::string(80, 'x') + ".kar";
    host.source.set(snap);
    host.set_labels({"", "Next: " + std::string(80, 'y')});
    RawConnection c(server->bound_port());
    // RawConnection sends the request bytes as written, so the size check covers exactly what goes
    // over the socket.
    c.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nConnection: keep-alive\r\n\r\n");
    const std::string answer = c.read_answer();
    EXPECT_LT(answer.size(), 500u) << answer;
}

// Before any song, the title falls back to the first label. next_in is null rather than a number,
// and the lists are empty. A token and cmd in the query have no effect on this read endpoint.
TEST_F(ServerHttpTest, BeforeAnySongTheTitleIsTheLabel) {
    auto res = get("/api/lyrics?x=1&cmd=play&token=s3cret");  // a query here is ignored
    ASSERT_TRUE(res);
    const QJsonObject o = parse_object(res->body);
    EXPECT_EQ(o["title"].toString(), "No song loaded");
    EXPECT_TRUE(o["lines"].toArray().isEmpty());
    EXPECT_TRUE(o["chords"].toArray().isEmpty());
    EXPECT_TRUE(o["next_in"].isNull());
    EXPECT_FALSE(o["playing"].toBool());
    EXPECT_TRUE(run_posted().empty());
}

// Only exact, case-sensitive API paths are routed. A trailing slash, upper case, a percent-encoded
// letter, a query on the page, or a path with dot segments all fall through to the viewer page.
TEST_F(ServerHttpTest, EveryOtherPathIsTheViewerPage) {
    for (const char* target : {"/", "/favicon.ico", "/api/lyrics/", "/api", "/API/LYRICS", "/index.html?token=x",
                               "/api/%6cyrics", "/../../etc/passwd"}) {
        auto res = get(target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, 200) << target;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8") << target;
        EXPECT_EQ(res->body, viewer_page_html()) << target;
    }
}

struct ControlCase {
    const char* query;
    int status;
    std::string body;
    std::vector<std::string> actions;
};

TEST_F(ServerHttpTest, ControlCommands) {
    host.source.transpose = 0;
    // The cases run in order and share the host's state. Transpose starts at 0: 20 is clamped to
    // 11, "x" gives 0, -3 stays -3, down makes -4 and up makes -3. Huge values clamp to ±11, and
    // stepping past a limit stays there. Tempo starts at 100: up twice gives 102, down gives 101,
    // 80 stays 80, and 7 is clamped to 25. Down at 25 stays 25, 999 gives 200, up at 200 stays
    // 200, and with no value tempo returns to 100.
    const std::vector<ControlCase> cases = {
        {"cmd=play", 403, UNAUTHORIZED, {}},
        {"cmd=play&token=wrong", 403, UNAUTHORIZED, {}},
        {"cmd=play&token=S3CRET", 403, UNAUTHORIZED, {}},
        {"cmd=play&token=", 403, UNAUTHORIZED, {}},
        {"cmd=dance&token=wrong", 403, UNAUTHORIZED, {}},  // the token is checked first
        {"cmd=play&token=s3cret", 200, OK, {"play"}},
        {"cmd=stop&token=s3cret", 200, OK, {"stop"}},
        {"token=s3cret&cmd=next", 200, OK, {"next"}},
        {"cmd=%70lay&token=s3%63ret", 200, OK, {"play"}},
        {"cmd=play&cmd=stop&token=s3cret", 200, OK, {"play"}},
        {"cmd=dance&token=s3cret", 400, R"({"ok": false, "error": "unknown_cmd", "cmd": "dance"})", {}},
        {"token=s3cret", 400, R"({"ok": false, "error": "unknown_cmd", "cmd": ""})", {}},
        {"cmd=caf%C3%A9&token=s3cret", 400, R"({"ok": false, "error": "unknown_cmd", "cmd": "caf\u00e9"})", {}},
        {"cmd=%22%5C&token=s3cret", 400, R"({"ok": false, "error": "unknown_cmd", "cmd": "\"\\"})", {}},
        {"cmd=trans_set&value=20&token=s3cret", 200, OK, {"set_transpose 11", "show 11", "repaint"}},
        {"cmd=trans_set&value=x&token=s3cret", 200, OK, {"set_transpose 0", "show 0", "repaint"}},
        {"cmd=trans_set&value=-3&token=s3cret", 200, OK, {"set_transpose -3", "show -3", "repaint"}},
        {"cmd=trans_down&token=s3cret", 200, OK, {"set_transpose -4", "show -4", "repaint"}},
        {"cmd=trans_up&token=s3cret", 200, OK, {"set_transpose -3", "show -3", "repaint"}},
        {"cmd=trans_set&value=99999999999999999999&token=s3cret", 200, OK,
         {"set_transpose 11", "show 11", "repaint"}},
        {"cmd=trans_up&token=s3cret", 200, OK, {"set_transpose 11", "show 11", "repaint"}},  // stays at +11
        {"cmd=trans_set&value=-99999999999999999999&token=s3cret", 200, OK,
         {"set_transpose -11", "show -11", "repaint"}},
        {"cmd=trans_down&token=s3cret", 200, OK, {"set_transpose -11", "show -11", "repaint"}},
        {"cmd=tempo_up&token=s3cret", 200, OK, {"set_tempo 101", "repaint"}},
        {"cmd=tempo_up&token=s3cret", 200, OK, {"set_tempo 102", "repaint"}},
        {"cmd=tempo_down&token=s3cret", 200, OK, {"set_tempo 101", "repaint"}},
        {"cmd=tempo_set&value=80&token=s3cret", 200, OK, {"set_tempo 80", "repaint"}},
        {"cmd=tempo_set&value=7&token=s3cret", 200, OK, {"set_tempo 25", "repaint"}},
        {"cmd=tempo_down&token=s3cret", 200, OK, {"set_tempo 25", "repaint"}},  // stays at 25 %
        {"cmd=tempo_set&value=999&token=s3cret", 200, OK, {"set_tempo 200", "repaint"}},
        {"cmd=tempo_up&token=s3cret", 200, OK, {"set_tempo 200", "repaint"}},
        {"cmd=tempo_set&token=s3cret", 200, OK, {"set_tempo 100", "repaint"}},  // no value: back to 100 %
        {"cmd=tempo_up&token=wrong", 403, UNAUTHORIZED, {}},
    };
    // Posted actions are checked after every request, so each case is compared only with the
    // actions its own request caused.
    for (const ControlCase& c : cases) {
        auto res = get(std::string("/api/control?") + c.query);
        ASSERT_TRUE(res) << c.query;
        EXPECT_EQ(res->status, c.status) << c.query;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8") << c.query;
        EXPECT_EQ(res->body, c.body) << c.query;
        EXPECT_EQ(run_posted(), c.actions) << c.query;
    }
}

// With no handlers offered, each transport command gets 500 with its own error name, and nothing
// is posted.
TEST_F(ServerHttpTest, MissingTransportHandlers) {
    host.set_offered({});
    const std::pair<const char*, const char*> cases[] = {
        {"play", R"({"ok": false, "error": "no_play_handler"})"},
        {"stop", R"({"ok": false, "error": "no_stop_handler"})"},
        {"next", R"({"ok": false, "error": "no_next_handler"})"},
    };
    for (const auto& [cmd, body] : cases) {
        auto res = get(std::string("/api/control?token=s3cret&cmd=") + cmd);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 500);
        EXPECT_EQ(res->body, body);
    }
    EXPECT_TRUE(run_posted().empty());
}

// Once the configured token is empty, no token, empty or not, unlocks control or family requests.
TEST_F(ServerHttpTest, WithoutConfiguredTokenEverythingIsRefused) {
    set_token("");
    for (const char* target : {"/api/control?cmd=play", "/api/control?cmd=play&token=",
                               "/api/control?cmd=play&token=s3cret", "/api/family?family=1&value=3&token=",
                               "/api/family?family=1&value=3"}) {
        auto res = get(target);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403) << target;
        EXPECT_EQ(res->body, UNAUTHORIZED) << target;
    }
    EXPECT_TRUE(run_posted().empty());
}

// Families 0 to 7 are accepted. Values are clamped to 0–127, so 300 becomes 127 and -5 becomes 0,
// and a missing value means 127. A family that is out of range, missing or overflowing answers OK
// but does nothing. A family or value that is not an integer gives 400 bad_params, yet only after
// the token check.
TEST_F(ServerHttpTest, FamilyVolumes) {
    const std::vector<ControlCase> cases = {
        {"family=2&value=100", 403, UNAUTHORIZED, {}},
        {"family=two&value=100", 403, UNAUTHORIZED, {}},  // the token is checked first
        {"family=2&value=100&token=s3cret", 200, OK, {"family 2 100", "slider 2 100"}},
        {"family=7&value=300&token=s3cret", 200, OK, {"family 7 127", "slider 7 127"}},
        {"family=0&value=-5&token=s3cret", 200, OK, {"family 0 0", "slider 0 0"}},
        {"family=3&token=s3cret", 200, OK, {"family 3 127", "slider 3 127"}},
        {"family=9&value=5&token=s3cret", 200, OK, {}},
        {"value=5&token=s3cret", 200, OK, {}},
        {"family=99999999999999999999&value=5&token=s3cret", 200, OK, {}},
        {"family=two&value=5&token=s3cret", 400, R"({"ok": false, "error": "bad_params"})", {}},
        {"family=1&value=1.5&token=s3cret", 400, R"({"ok": false, "error": "bad_params"})", {}},
    };
    for (const ControlCase& c : cases) {
        auto res = get(std::string("/api/family?") + c.query);
        ASSERT_TRUE(res) << c.query;
        EXPECT_EQ(res->status, c.status) << c.query;
        EXPECT_EQ(res->body, c.body) << c.query;
        EXPECT_EQ(run_posted(), c.actions) << c.query;
    }
}

TEST_F(ServerHttpTest, WithoutWindowOrRouter) {
    // With no host at all, /api/lyrics shrinks to six fields, and control answers no_app with 500
    // once the token has passed.
    start_server(nullptr);
    auto lyrics = get("/api/lyrics");
    ASSERT_TRUE(lyrics);
    EXPECT_EQ(lyrics->body,
              R"({"current": "", "next": "", "elapsed": 0.0, "total": 0.0, "title": "", "next_title": ""})");
    EXPECT_EQ(get("/api/control?cmd=play&token=s3cret")->body, R"({"ok": false, "error": "no_app"})");
    EXPECT_EQ(get("/api/control?cmd=play&token=s3cret")->status, 500);
    EXPECT_EQ(get("/api/control?cmd=play")->status, 403);
    // Malformed family parameters are rejected with 400 before the server notices that there is no
    // window.
    EXPECT_EQ(get("/api/family?family=x&token=s3cret")->status, 400);  // parameters before the window
    EXPECT_EQ(get("/api/family?family=1&token=s3cret")->body, R"({"ok": false, "error": "no_router"})");

    // Now a host is present but has no router: family requests fail with 500, and lyrics show the
    // labels but no song data.
    start_server(&host);
    host.has_router = false;
    host.set_labels({"No song loaded", "Next: A"});
    EXPECT_EQ(get("/api/family?family=1&token=s3cret")->status, 500);
    EXPECT_EQ(get("/api/lyrics")->body, R"({"current": "", "next": "", "elapsed": 0.0, "total": 0.0, )"
                                        R"("title": "No song loaded", "next_title": "Next: A"})");
    EXPECT_TRUE(run_posted().empty());
}

// A play accepted with 200 posts its action, but the context object is destroyed before the posted
// work runs, and the test expects that action to be dropped rather than run.
TEST_F(ServerHttpTest, PostedActionsAreDroppedWithTheWindow) {
    ASSERT_EQ(get("/api/control?cmd=play&token=s3cret")->status, 200);
    host.context.reset();  // the window is gone before its event loop ran the action
    EXPECT_TRUE(run_posted().empty());
}

}  // namespace
}  // namespace tolvo::test

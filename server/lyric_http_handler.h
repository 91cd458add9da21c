#pragma once
// Answers one GET request of the lyrics server: the lyric state, the two
// remote-control endpoints, and the viewer page for every other path.
// Independent of the HTTP library, so the same code answers real sockets,
// tests and the fuzzer.
//
// Thread: the lyrics server thread. It reads through the host's server-thread
// functions only; every change is handed to `post`, which runs it later on
// the GUI thread, and the answer never waits for it.

#include <functional>
#include <string>
#include <string_view>

#include "server/live_state.h"
#include "server/lyric_server_host.h"
#include "server/lyric_state.h"

namespace tolvo {

struct HttpAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::string etag;  // without quotes; "" for none
};

constexpr const char* JSON_CONTENT_TYPE = "application/json; charset=utf-8";
constexpr const char* HTML_CONTENT_TYPE = "text/html; charset=utf-8";

using ActionPoster = std::function<void(std::function<void()>)>;
using TokenSource = std::function<std::string()>;

// Runs each action on `context`'s thread through its event loop (queued
// connection); actions still pending when the object is destroyed are dropped.
ActionPoster queued_on(QObject* context);

class LyricHttpHandler {
public:
    // `app_ref` may be null (no window attached). `token` gives the configured
    // control token on every remote command; an empty function means none.
    LyricHttpHandler(LyricServerHost* app_ref, TokenSource token, ActionPoster post);

    // `target` is the request target as sent: path and optional query;
    // `if_none_match` the request's If-None-Match header ("" when none).
    HttpAnswer answer(std::string_view target, std::string_view if_none_match = {});

    HttpAnswer handle_api_lyrics();
    HttpAnswer handle_api_state();
    // 304 without a body when `if_none_match` names the current revision.
    HttpAnswer handle_api_song(std::string_view if_none_match);
    HttpAnswer handle_control(std::string_view query);
    HttpAnswer handle_family(std::string_view query);

private:
    bool authorized(std::string_view given) const;
    // Null when no window with a router is attached.
    bool snapshot(LyricSnapshot& s);

    LyricServerHost* app_ref_;
    TokenSource token_;
    ActionPoster post_;
    LyricStateWriter lyric_state_;
    LiveStateWriter live_state_;
};

// The GUI-thread part of setting the transpose: clamp, set it on the router,
// read it back and show that value on the transpose control, repaint.
void apply_remote_transpose(LyricServerHost& host, long long semitones);

}  // namespace tolvo

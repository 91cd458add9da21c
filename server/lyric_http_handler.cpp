/*
 * Turns a request target into an HttpAnswer for the lyrics page. Read routes take a LyricSnapshot
 * from the host's state source and format it on the calling thread. Control routes check the token
 * and validate, then read any current value they step from. They hand the change to post_, so the
 * host is changed only where the poster runs it. Their "ok" answer means the change is queued, not
 * that it has run.
 */
#include "server/lyric_http_handler.h"

#include <QMetaObject>
#include <algorithm>
#include <QObject>

#include "server/json_writer.h"
#include "server/remote_commands.h"
#include "server/viewer_page.h"

namespace tolvo {
namespace {

HttpAnswer json_answer(int status, std::string body) {
    return HttpAnswer{status, JSON_CONTENT_TYPE, std::move(body), {}};
}

HttpAnswer ok_answer() {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("ok");
    w.boolean(true);
    w.end_object();
    return json_answer(200, std::move(out));
}

HttpAnswer error_answer(int status, std::string_view code, const std::string* cmd = nullptr) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("ok");
    w.boolean(false);
    w.key("error");
    w.string(code);
    if (cmd != nullptr) {
        w.key("cmd");
        w.string(*cmd);
    }
    w.end_object();
    return json_answer(status, std::move(out));
}

TransportAction transport_of(ControlCommand c) {
    switch (c) {
        case ControlCommand::stop: return TransportAction::stop;
        case ControlCommand::next: return TransportAction::next;
        default: return TransportAction::play;
    }
}

const char* missing_handler_error(TransportAction a) {
    switch (a) {
        case TransportAction::stop: return "no_stop_handler";
        case TransportAction::next: return "no_next_handler";
        default: return "no_play_handler";
    }
}

}  // namespace

ActionPoster queued_on(QObject* context) {
    // The action runs later on the thread that owns context, through its event loop; with a null
    // context it is dropped without running.
    return [context](std::function<void()> action) {
        if (context == nullptr) return;
        QMetaObject::invokeMethod(context, std::move(action), Qt::QueuedConnection);
    };
}

void apply_remote_transpose(LyricServerHost& host, long long semitones) {
    // The display shows the value read back from the router after clamping, not the value that was
    // requested.
    host.set_router_transpose(clamp_transpose(semitones));
    host.show_transpose(host.router_transpose());
    host.request_repaint();
}

LyricHttpHandler::LyricHttpHandler(LyricServerHost* app_ref, TokenSource token, ActionPoster post)
    : app_ref_(app_ref), token_(std::move(token)), post_(std::move(post)) {}

HttpAnswer LyricHttpHandler::answer(std::string_view target, std::string_view if_none_match) {
    // "/api/control?cmd=play&token=x" splits into path "/api/control" and query
    // "cmd=play&token=x"; without a '?' the query is empty.
    const std::size_t q = target.find('?');
    const std::string_view path = target.substr(0, q);
    const std::string_view query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
    if (path == "/api/lyrics") return handle_api_lyrics();
    if (path == "/api/state") return handle_api_state();
    if (path == "/api/song") return handle_api_song(if_none_match);
    if (path == "/api/control") return handle_control(query);
    if (path == "/api/family") return handle_family(query);
    // Every other path, the root included, gets the viewer page with status 200.
    const std::string_view page = viewer_page_html();
    return HttpAnswer{200, HTML_CONTENT_TYPE, std::string(page), {}};
}

bool LyricHttpHandler::authorized(std::string_view given) const {
    // With no token source every protected request is refused; otherwise the token is fetched
    // again on each check.
    if (!token_) return false;
    return token_accepted(token_(), given);
}

HttpAnswer LyricHttpHandler::handle_api_lyrics() {
    if (app_ref_ == nullptr) return json_answer(200, detached_lyric_state_json());
    LabelTexts labels = app_ref_->label_texts();
    LyricStateSource* source = app_ref_->state_source();
    if (source == nullptr) {
        return json_answer(200, detached_lyric_state_json(labels.song_title, labels.next_track));
    }
    LyricSnapshot snap = source->snapshot();
    snap.title_label = std::move(labels.song_title);
    snap.next_title_label = std::move(labels.next_track);
    return json_answer(200, lyric_state_.json(snap));
}

// Fills s only when both the host and its state source exist, and replaces the snapshot's titles
// with the host's label texts.
bool LyricHttpHandler::snapshot(LyricSnapshot& s) {
    if (app_ref_ == nullptr) return false;
    LyricStateSource* source = app_ref_->state_source();
    if (source == nullptr) return false;
    LabelTexts labels = app_ref_->label_texts();
    s = source->snapshot();
    s.title_label = std::move(labels.song_title);
    s.next_title_label = std::move(labels.next_track);
    return true;
}

HttpAnswer LyricHttpHandler::handle_api_state() {
    LyricSnapshot snap;
    if (!snapshot(snap)) {
        // Without a snapshot the titles still come from the host when there is one, and are empty
        // otherwise.
        const LabelTexts labels = app_ref_ != nullptr ? app_ref_->label_texts() : LabelTexts{};
        return json_answer(200, LiveStateWriter::detached_state_json(labels.song_title, labels.next_track));
    }
    return json_answer(200, live_state_.state_json(snap));
}

HttpAnswer LyricHttpHandler::handle_api_song(std::string_view if_none_match) {
    LyricSnapshot snap;
    // Without a host or source the song is built from an empty snapshot, so it still carries a
    // revision and an ETag.
    if (!snapshot(snap)) snap = LyricSnapshot{};
    HttpAnswer a;
    a.content_type = JSON_CONTENT_TYPE;
    const std::string& body = live_state_.song_json(snap, a.etag);
    // A matching If-None-Match gives 304 with the ETag and no body; the cached body is copied only
    // for a 200.
    if (etag_matches(if_none_match, a.etag)) {
        a.status = 304;
    } else {
        a.body = body;
    }
    return a;
}

HttpAnswer LyricHttpHandler::handle_control(std::string_view query) {
    const ControlQuery q = parse_control_query(query);
    // The token is checked first, so an unauthorized request gets 403 even when there is no host
    // or the command is unknown.
    if (!authorized(q.token)) return error_answer(403, "unauthorized");
    if (app_ref_ == nullptr) return error_answer(500, "no_app");
    const auto command = control_command_named(q.cmd);
    // The unknown name is echoed back under "cmd".
    if (!command) return error_answer(400, "unknown_cmd", &q.cmd);

    LyricServerHost* host = app_ref_;
    switch (*command) {
        case ControlCommand::play:
        case ControlCommand::stop:
        case ControlCommand::next: {
            const TransportAction action = transport_of(*command);
            // Whether the host offers the action is checked now, on this thread, so a missing
            // handler gives 500 before anything is queued.
            if (!host->offers(action)) return error_answer(500, missing_handler_error(action));
            post_([host, action] { host->run_transport(action); });
            break;
        }
        case ControlCommand::trans_up:
        case ControlCommand::trans_down: {
            // The step starts from the transpose as it is when the request
            // arrives, so two quick taps move two semitones.
            LyricStateSource* source = host->state_source();
            // Read here rather than inside the posted action, which captures only the finished
            // target.
            const long long now = source != nullptr ? source->transpose_value() : 0;
            const long long target = now + (*command == ControlCommand::trans_up ? 1 : -1);
            post_([host, target] { apply_remote_transpose(*host, target); });
            break;
        }
        case ControlCommand::trans_set: {
            // Taken as given; apply_remote_transpose clamps it when the posted action runs.
            const long long target = q.value;
            post_([host, target] { apply_remote_transpose(*host, target); });
            break;
        }
        case ControlCommand::tempo_up:
        case ControlCommand::tempo_down: {
            // From the scale as it is when the request arrives, as transpose.
            LyricStateSource* source = host->state_source();
            const long long now = source != nullptr ? source->tempo_percent() : TEMPO_DEFAULT_PERCENT;
            const long long step = *command == ControlCommand::tempo_up ? TEMPO_STEP_PERCENT : -TEMPO_STEP_PERCENT;
            // The stepped scale is clamped to 25..200 percent before it is posted.
            const int target = static_cast<int>(std::clamp<long long>(now + step, 25, 200));
            post_([host, target] {
                host->set_router_tempo(target);
                host->request_repaint();
            });
            break;
        }
        case ControlCommand::tempo_set: {
            // A given value is clamped to 25..200, and a missing one resets the scale to
            // TEMPO_DEFAULT_PERCENT.
            const int target =
                q.has_value ? static_cast<int>(std::clamp<long long>(q.value, 25, 200)) : TEMPO_DEFAULT_PERCENT;
            post_([host, target] {
                host->set_router_tempo(target);
                host->request_repaint();
            });
            break;
        }
    }
    return ok_answer();
}

HttpAnswer LyricHttpHandler::handle_family(std::string_view query) {
    const FamilyQuery q = parse_family_query(query);
    if (!authorized(q.token)) return error_answer(403, "unauthorized");
    if (q.bad_params) return error_answer(400, "bad_params");
    // Checked after the parameters, so bad parameters give 400 even when there is no router.
    if (app_ref_ == nullptr || app_ref_->state_source() == nullptr) return error_answer(500, "no_router");
    // A family outside 0..7 changes nothing, yet still answers ok.
    if (q.family >= 0 && q.family <= 7) {
        LyricServerHost* host = app_ref_;
        const int family = static_cast<int>(q.family);
        const int value = q.value;
        // The router volume and the slider are set together in one posted action, router first.
        post_([host, family, value] {
            host->set_router_family_volume(family, value);
            host->set_family_slider(family, value);
        });
    }
    return ok_answer();
}

}  // namespace tolvo

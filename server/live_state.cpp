/*
 * Builds the polled state and song answers from a LyricSnapshot. SongRevision compares the
 * song-defining parts of each snapshot with the last ones it saw, and mints a new "epoch-counter"
 * string when they differ. state_json reports that string in "rev", and song_json rebuilds its
 * cached body only when it changes. etag_matches then decides whether a page already holds that
 * body.
 */
#include "server/live_state.h"

#include <chrono>
#include <cstdio>
#include <cmath>
#include <limits>

#include "server/json_writer.h"
#include "server/lines_json.h"

namespace tolvo {
namespace {

// Rounds to milliseconds, e.g. 12.34567 gives 12.346.
double round3(double x) { return std::round(x * 1000.0) / 1000.0; }

void write_family(JsonWriter& w, const LyricSnapshot& s) {
    w.key("family");
    w.begin_array();
    if (s.family) {
        for (const int v : *s.family) w.integer(v);
    }
    w.end_array();
}

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

}  // namespace

SongRevision::SongRevision() {
    // Wall-clock milliseconds in hex make the prefix differ between runs, so a counter that starts
    // again at 1 does not repeat a revision a page kept from before.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(ms));
    epoch_ = buf;
}

const std::string& SongRevision::of(const LyricSnapshot& s) {
    // shared_ptr == compares pointers, so a list rebuilt with identical contents still counts as a
    // new song. The first call, with seen_ false, always mints revision 1.
    const bool same = seen_ && lyrics_ == s.lyrics && chords_ == s.chords && chords_detected_ == s.chords_detected &&
                      transpose_ == s.transpose && song_path_ == s.song_path;
    if (!same) {
        lyrics_ = s.lyrics;
        chords_ = s.chords;
        chords_detected_ = s.chords_detected;
        transpose_ = s.transpose;
        song_path_ = s.song_path;
        seen_ = true;
        text_ = epoch_ + "-" + std::to_string(++counter_);
    }
    return text_;
}

std::string LiveStateWriter::state_json(const LyricSnapshot& s) {
    const std::string& rev = revision_.of(s);
    std::string out;
    out.reserve(256 + s.title_label.size() + s.next_title_label.size() + s.song_path.size());
    JsonWriter w(out);
    w.begin_object();
    w.key("elapsed");
    w.number(round3(s.elapsed));
    w.key("total");
    w.number(round3(s.total));
    w.key("playing");
    w.boolean(s.playing);
    w.key("title");
    w.string(song_title(s));
    w.key("next_title");
    w.string(s.next_title_label);
    w.key("transpose");
    w.integer(s.transpose);
    write_family(w, s);
    w.key("rev");
    w.string(rev);
    w.key("built_at");
    w.number(round3(s.built_at));
    // The tablets poll this state, not /api/lyrics: a dead output must
    // reach them here too.
    w.key("no_output");
    w.boolean(s.no_output);
    // `elapsed`, `total` and the song's lists stay in song seconds, the
    // clock the page runs its lyrics on; the page advances that clock at
    // the scale and shows times divided by it.
    w.key("tempo");
    w.integer(s.tempo_percent);
    w.key("bpm");
    // One decimal place, e.g. 119.96 gives 120.0.
    w.number(std::round(s.bpm * 10.0) / 10.0);
    w.end_object();
    return out;
}

const std::string& LiveStateWriter::song_json(const LyricSnapshot& s, std::string& revision) {
    revision = revision_.of(s);
    // When the revision is unchanged the cached body is returned by reference; it stays valid
    // until a later call replaces it.
    if (revision == song_revision_) return song_text_;
    const LinesJson lines(s.lyrics);
    std::string out;
    out.reserve(lines.size_hint() + 64 + (s.chords ? s.chords->size() * 64 : 0));
    JsonWriter w(out);
    w.begin_object();
    w.key("rev");
    w.string(revision);
    w.key("lines");
    // Only the separator is accounted for here; append_to then writes the lines array straight
    // into out at that point, and the next key gets its ", ".
    w.external_value();
    // Every syllable unsung: a page colours them from its own clock.
    lines.append_to(out, -std::numeric_limits<double>::infinity());
    w.key("chords");
    w.begin_array();
    if (s.chords) {
        for (const ChordSpan& c : *s.chords) {
            w.begin_object();
            w.key("start");
            w.number(round3(c.start));
            w.key("end");
            w.number(round3(c.end));
            w.key("label");
            w.string(c.label);
            w.end_object();
        }
    }
    w.end_array();
    w.key("chords_detected");
    w.boolean(s.chords_detected);
    w.end_object();
    song_revision_ = revision;
    song_text_ = std::move(out);
    return song_text_;
}

// Carries only the position, playing, titles and rev keys, with zero times and nothing playing.
std::string LiveStateWriter::detached_state_json(std::string_view title, std::string_view next_title) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("elapsed");
    w.number(0.0);
    w.key("total");
    w.number(0.0);
    w.key("playing");
    w.boolean(false);
    w.key("title");
    w.string(title);
    w.key("next_title");
    w.string(next_title);
    w.key("rev");
    w.string("");
    w.end_object();
    return out;
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
    // An empty etag never matches, not even "*".
    if (etag.empty()) return false;
    // Each comma-separated item is trimmed of spaces and tabs, and "*" matches at once. A "W/"
    // prefix and surrounding quotes are dropped before comparing, so with etag abc-4 the header
    // W/"abc-3", "abc-4" matches on its second item.
    while (!if_none_match.empty()) {
        const std::size_t comma = if_none_match.find(',');
        std::string_view one = trimmed(if_none_match.substr(0, comma));
        if_none_match = comma == std::string_view::npos ? std::string_view{} : if_none_match.substr(comma + 1);
        if (one == "*") return true;
        if (one.substr(0, 2) == "W/") one.remove_prefix(2);
        if (one.size() >= 2 && one.front() == '"' && one.back() == '"') one = one.substr(1, one.size() - 2);
        if (one == etag) return true;
    }
    return false;
}

}  // namespace tolvo

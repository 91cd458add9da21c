#pragma once
// The two answers a page polls instead of the whole /api/lyrics object:
//
// - the live state (/api/state): where the song is, whether it plays, the
//   titles, transpose and mixing values, and the revision of the song's
//   text. A few hundred bytes, polled several times a second.
// - the song (/api/song): every line with its syllables and every chord,
//   fetched once per revision. Its ETag is the revision.
//
// The revision changes whenever what /api/song would say changes: another
// song (or its lyrics) loaded, the transpose moved, chords found in the
// notes arriving. A page compares it with the song it holds.
//
// Thread: one at a time (the lyrics server thread).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/lyric_state.h"

namespace tolvo {

class SongRevision {
public:
    SongRevision();

    // The revision for the song in `s`, moved on when it differs from the
    // song seen last time.
    const std::string& of(const LyricSnapshot& s);

private:
    // The lists themselves are held, not just their addresses: a freed list
    // could make room for the next song's at the same address.
    std::shared_ptr<const SongLyrics> lyrics_;
    std::shared_ptr<const std::vector<ChordSpan>> chords_;
    bool chords_detected_ = false;
    int transpose_ = 0;
    std::string song_path_;
    bool seen_ = false;
    unsigned long long counter_ = 0;
    std::string epoch_;  // tells this run's revisions from an earlier run's
    std::string text_;
};

class LiveStateWriter {
public:
    // The live state of `s`; `title` and `next_title` as /api/lyrics gives them.
    std::string state_json(const LyricSnapshot& s);

    // The song of `s` and its revision (the ETag, without quotes). The text
    // is kept per revision, so a page that asks again costs a copy.
    const std::string& song_json(const LyricSnapshot& s, std::string& revision);

    // The state given while no window with a router is attached.
    static std::string detached_state_json(std::string_view title, std::string_view next_title);

private:
    SongRevision revision_;
    std::string song_revision_;
    std::string song_text_;
};

// Whether an If-None-Match header value names `etag` (unquoted), or is "*".
bool etag_matches(std::string_view if_none_match, std::string_view etag);

}  // namespace tolvo

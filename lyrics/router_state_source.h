#pragma once
// The lyrics server's view of a MidiRouter: one LyricSnapshot per request
// from the router's lock-free playback values and its lyric view.
//
// Thread: the lyrics server thread (the router's getters used here are safe
// from any thread).

#include <optional>
#include <string_view>

#include "lyrics/lyric_server_host.h"

namespace tolvo {

class MidiRouter;

class RouterStateSource : public LyricStateSource {
public:
    explicit RouterStateSource(MidiRouter& router) : router_(router) {}

    LyricSnapshot snapshot() override;
    int transpose_value() const override;

private:
    MidiRouter& router_;
};

// The time of the line after the lyric engine's cursor, found from the
// engine's answers: the cursor stands on the last line that has begun, or
// later (it never moves back), on a line whose text is `current` followed by
// one whose text is `next`. Empty when no line follows.
std::optional<double> next_line_time(const SongLyrics& lyrics, double elapsed, std::string_view current,
                                     std::string_view next);

}  // namespace tolvo

#pragma once
// The router's playback, lyric and mixing state as the lyrics server reads
// it: only lock-free getters and the router's lyric lock, never a widget.
//
// Thread: snapshot() and transpose_value() on the lyrics server thread.

#include <optional>
#include <string>
#include <vector>

#include "lyrics/lyric_server_host.h"
#include "lyrics/song_lyrics.h"

namespace tolvo {

class MidiRouter;

class RouterLyricSource : public LyricStateSource {
public:
    explicit RouterLyricSource(MidiRouter& router) : router_(router) {}

    LyricSnapshot snapshot() override;
    int transpose_value() const override;

private:
    MidiRouter& router_;
};

// Time of the line the engine calls "next" at `elapsed`, given that line's
// text. The engine's cursor only moves forward, so the answer is the first
// line after the one being sung at `elapsed` that carries `next_text`.
std::optional<double> next_line_time(const std::vector<LyricLine>& lines, double elapsed,
                                     const std::string& next_text);

}  // namespace tolvo

#pragma once
// The lyrics server's view of a MidiRouter: one LyricSnapshot per request
// from the router's lock-free playback values and its lyric view.
//
// Thread: the lyrics server thread (the router's getters used here are safe
// from any thread).

#include "server/lyric_server_host.h"

namespace tolvo {

class MidiRouter;

class RouterStateSource : public LyricStateSource {
public:
    explicit RouterStateSource(MidiRouter& router) : router_(router) {}

    LyricSnapshot snapshot() override;
    int transpose_value() const override;
    int tempo_percent() const override;

private:
    MidiRouter& router_;
};

}  // namespace tolvo

#pragma once
// A song read, parsed and made ready to play, before the router takes it:
// the timeline the worker plays from, the lyrics with their line cursor,
// the chords and the key. Preparing is the slow part of a load and runs on
// any thread; installing it into the router is a swap on the GUI thread.
//
// Thread: built on one thread, then handed over whole; never shared while
// it is being changed.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lyrics/lyrics_engine.h"
#include "lyrics/musical_key.h"
#include "lyrics/song_lyrics.h"
#include "midi/timed_messages.h"

namespace tolvo {

struct PreparedSong {
    std::string path;
    std::shared_ptr<const SongTimeline> timeline;
    double length = 0.0;
    std::shared_ptr<const SongLyrics> lyrics;
    std::shared_ptr<const std::vector<ChordSpan>> chords;
    std::optional<MusicalKey> key_signature;
    MusicalKey chord_key;  // the key signature, else the best fit of the chords
    LyricsEngine lyrics_engine;
};

}  // namespace tolvo

#pragma once
// Everything loading a song for playback prepares from its file, in one
// place: the router's load and the song checker both call it, so that the
// checker reports exactly what a load would do, without linking the engine.
//
// Thread use: no shared state; any thread. The router calls it on the GUI
// thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lyrics/song_lyrics.h"
#include "midi/log_sink.h"
#include "midi/midi_loader.h"
#include "midi/timed_messages.h"

namespace tolvo {

struct PlaybackSong {
    MidiLoadResult loaded;
    std::shared_ptr<const SongTimeline> timeline;
    // The song length, raised to the last sent event's time if that is later.
    double length = 0.0;
    std::shared_ptr<const SongLyrics> lyrics;
    std::shared_ptr<const std::vector<ChordSpan>> chords;  // empty when chord_error is set
    std::optional<MusicalKey> key_signature;               // the song's first key signature
    std::string chord_error;
};

// Loads the file with the robust loader (its lines go to `log`), builds the
// timed message list, calls `after_parse` (the router resets the output
// there), extracts the lyrics, measures the song and extracts the chords.
// Throws the loader's error, a lyric extraction error, or the length's error
// for a format 2 file, which has no single timeline to play. A chord
// extraction failure only sets chord_error.
// Why a prepared song would play nothing at all (a file without tracks, or
// with nothing but meta events in them), or nothing when it plays.
std::optional<std::string> unplayable_reason(const PlaybackSong& song);

PlaybackSong prepare_song_for_playback(const std::string& path, const LogSink& log = process_log_sink(),
                                       bool debug = false, const std::function<void()>& after_parse = {});

}  // namespace tolvo

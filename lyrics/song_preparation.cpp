/*
 * Turns a MIDI file path into a PlaybackSong. It loads the file, builds one timed message list,
 * takes the lyrics, length, chords and key signature from it, and finally moves its events into
 * the playback timeline. Every extraction has to read the list before playback_events consumes it.
 * unplayable_reason then judges the prepared song.
 */
#include "lyrics/song_preparation.h"

#include <algorithm>
#include <exception>

#include "lyrics/musical_key.h"

namespace tolvo {

std::optional<std::string> unplayable_reason(const PlaybackSong& song) {
    // A missing timeline, or one with no events to send, both count as unplayable.
    if (!song.timeline || song.timeline->events.empty()) return std::string("no playable tracks");
    return std::nullopt;
}

PlaybackSong prepare_song_for_playback(const std::string& path, const LogSink& log, bool debug,
                                       const std::function<void()>& after_parse) {
    PlaybackSong song;
    song.loaded = load_midi_file_robust(path, debug, log);
    if (!song.loaded.mid) throw MidiLoadError("the loader returned no song for " + path);
    ParsedMidiFilePtr file = song.loaded.mid;
    TimedMessageList list = build_timed_messages(file);

    // after_parse runs only once the file has parsed and before any extraction; a loader throw
    // skips it.
    if (after_parse) after_parse();

    song.lyrics = std::make_shared<const SongLyrics>(extract_lyrics(list));
    // Throws for format 2 files, which have no single timeline to play.
    song.length = file->total_duration();
    // A failed chord extraction leaves an empty list and its message, and preparation goes on.
    try {
        song.chords = std::make_shared<const std::vector<ChordSpan>>(extract_chords(list, song.length));
    } catch (const std::exception& e) {
        song.chord_error = e.what();
        song.chords = std::make_shared<const std::vector<ChordSpan>>();
    }

    song.key_signature = key_signature_of(list);

    auto timeline = std::make_shared<SongTimeline>();
    timeline->file = file;
    timeline->tempos = list.tempos;
    // The list has served the lyrics and chords; its events become the timeline.
    timeline->events = playback_events(std::move(list));
    if (!timeline->events.empty()) {
        // Events can run past the file's measured duration, and the song length must cover the
        // last of them.
        song.length = std::max(song.length, timeline->events.back().time);
    }
    finish_timeline(*timeline);
    song.timeline = std::move(timeline);
    return song;
}

}  // namespace tolvo

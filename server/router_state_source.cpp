/*
 * Fills one LyricSnapshot from a MidiRouter for each lyrics-server request. The two getters pass
 * straight through to the router.
 */
#include "server/router_state_source.h"

#include "engine/midi_router.h"
#include "engine/playback_clock.h"

namespace tolvo {

LyricSnapshot RouterStateSource::snapshot() {
    LyricSnapshot s;
    s.elapsed = router_.song_position();
    // Stamped right after elapsed is read, pairing the position with the moment it was taken.
    s.built_at = mono_now();
    s.playing = router_.is_playing();
    s.total = router_.song_length();
    s.transpose = router_.transpose_value();
    s.tempo_percent = router_.tempo_percent();
    s.bpm = router_.current_bpm();
    s.no_output = !router_.has_working_output();
    std::array<int, 8> family{};
    for (int f = 0; f < 8; ++f) family[static_cast<std::size_t>(f)] = router_.family_volume_value(f);
    // The volumes are always read here, so family is never empty from this source.
    s.family = family;

    // The lyric view is asked for the same elapsed, so the current and next lines match the
    // position in the snapshot.
    LyricView view = router_.lyric_view(s.elapsed);
    s.lyrics = std::move(view.lyrics);
    s.chords = std::move(view.chords);
    s.chords_detected = view.chords_detected;
    s.song_path = std::move(view.song_path);
    s.current_line = std::move(view.current_line);
    s.next_line = std::move(view.next_line);
    s.next_line_time = view.next_line_time;
    return s;
}

int RouterStateSource::transpose_value() const { return router_.transpose_value(); }

int RouterStateSource::tempo_percent() const { return router_.tempo_percent(); }

}  // namespace tolvo

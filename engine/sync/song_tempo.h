#pragma once
// The tempo a song is written at, along its time line: what Tolvo tells a
// Link session while the song plays at its own speed. Built once per loaded
// song from the parsed file, then only read.
//
// Thread: any; a built map is immutable.

#include <vector>

#include "midi/parsed_midi_file.h"

namespace tolvo {

class SongTempoMap {
public:
    SongTempoMap() = default;
    // Set Tempo events of every track, each in force from its tick on (the
    // last of several at one tick wins), 120 beats per minute before the
    // first, the same rule the song's timing follows. A tempo of 0 or less
    // is skipped.
    explicit SongTempoMap(const ParsedMidiFile& file);

    // Beats per minute in force `seconds` into the song (at 100 %); 0 for a
    // map built from no song.
    double bpm_at(double seconds) const noexcept;

private:
    struct Point {
        double seconds;
        double bpm;
    };
    std::vector<Point> points_;
};

// The speed, in percent of the song's own, at which a song written at
// `song_bpm` sounds at `session_bpm`: rounded to whole percent and kept
// within 25-200 %. 100 when either tempo is unknown (0 or less).
int follow_percent(double session_bpm, double song_bpm) noexcept;

}  // namespace tolvo

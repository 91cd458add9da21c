#pragma once
// The timed message list: every event of a song, tracks merged, tempo
// changes consumed, with absolute times in seconds. Built once per load; the
// playback timeline, the lyric extraction and the chord extraction all read it.

#include <vector>

#include "midi/parsed_midi_file.h"

namespace tolvo {

struct TimedMessage {
    double time = 0.0;
    MidiMessage msg;
};

// A Set Tempo of the song at its time: microseconds per quarter note.
struct TempoPoint {
    double time = 0.0;
    std::int32_t tempo = 500000;
};

// The tempo in force at song time `t` (500000 before the first change; the
// last of several at one time wins), and the same as beats per minute.
std::int32_t tempo_at(const std::vector<TempoPoint>& tempos, double t) noexcept;
double bpm_at(const std::vector<TempoPoint>& tempos, double t) noexcept;

struct TimedMessageList {
    ParsedMidiFilePtr file;  // owns the payload bytes the messages point into
    std::vector<TimedMessage> items;
    std::vector<TempoPoint> tempos;  // the Set Tempo events consumed, in time order

    std::string_view payload(const MidiMessage& m) const noexcept {
        return file ? file->payload(m) : std::string_view{};
    }
};

// Ticks per beat used for timing: a division of 0 cannot time anything, so it
// is read as 480, the same fallback the length scanner uses.
inline int effective_ticks_per_beat(int tpb) noexcept { return tpb > 0 ? tpb : 480; }

// Merges the tracks by absolute tick (equal ticks: lower track first, then
// file order), drops every End of Track and puts one at the song's last tick,
// and converts ticks to seconds with the tempo in force before each event.
// Set Tempo events are consumed, not listed.
TimedMessageList build_timed_messages(ParsedMidiFilePtr file);

// A note a song leaves sounding at its end: a note-on without a later note-off.
struct HeldNote {
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
};

// The playback timeline: what the playback worker sends, with absolute times.
struct SongTimeline {
    ParsedMidiFilePtr file;  // owns the SysEx bytes the messages point into
    std::vector<TimedMessage> events;
    std::vector<TempoPoint> tempos;
    // The song time of each beat clock tick (beat_clock.h), up to the last event.
    std::vector<double> beat_clock;
    // What the song leaves sounding, in channel and note order: its natural
    // end ends these without a scan of the whole song between two songs.
    std::vector<HeldNote> held_at_end;
};

// Fills what a timeline derives from its events and tempos (the beat clock,
// the notes held at the end) once the events are in.
void finish_timeline(SongTimeline& timeline);

// The timed messages that are sent during playback: no meta events, no
// GM or GM2 System On, no bank select on the drum channel.
std::vector<TimedMessage> playback_events(const TimedMessageList& list);
// The same, filtering the list's own events in place.
std::vector<TimedMessage> playback_events(TimedMessageList&& list);

}  // namespace tolvo

#pragma once
// The strict Standard MIDI File reader: tier 1 of the loader, the parser that
// tier 2 hands its repaired image to, and the first method of the song-length
// estimate. Thread use: no shared state except the tolerant key-signature
// switch (set once at start-up); any thread, several at once.
//
// What counts as malformed (each is a MidiLoadError with a readable text):
//  - no "MThd" at the start, a header length below 6, or a header running
//    past the end of the data; a format word other than 0, 1 or 2;
//  - a chunk whose declared length runs past the end of the data (chunks
//    other than MTrk are otherwise skipped by their declared length);
//  - inside a track: any event, delta time or length running past the end of
//    its chunk; a variable-length quantity of more than four bytes;
//  - a data byte >= 0x80 where a channel message or SysEx expects data;
//  - running status with no previous channel status (SysEx cancels it, meta
//    events do not);
//  - a status byte the message model has no place for (F1-F6, F8-FE);
//  - known meta events with the wrong length: sequence number (0 or 2),
//    channel prefix and MIDI port (1), end of track (0), set tempo (3),
//    SMPTE offset (5), time signature (4), key signature (2);
//  - a two-byte key signature that names no key, unless the tolerant rule is
//    installed: then it decodes as a key signature with no key (value -1).
// Not errors: a header track count that differs from the chunks present, a
// track without End of Track, fewer than 8 stray bytes after the last chunk.
// A division with bit 15 set (SMPTE time code) is read as 480 ticks per beat.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "midi/log_sink.h"
#include "midi/midi_load_error.h"
#include "midi/parsed_midi_file.h"

namespace tolvo {

// `trace`, when given and not empty, receives one line per chunk and event.
std::shared_ptr<ParsedMidiFile> read_smf(const std::uint8_t* data, std::size_t size,
                                         const LogSink* trace = nullptr);
std::shared_ptr<ParsedMidiFile> read_smf_file(const std::string& path, const LogSink* trace = nullptr);

// Validates exactly as read_smf does and returns what the parsed song's
// total_duration() would, without keeping the events. No value for format 2,
// which has no single timeline.
std::optional<double> read_smf_duration(const std::uint8_t* data, std::size_t size);

}  // namespace tolvo

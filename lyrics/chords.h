#pragma once
// Chord names in MIDI files: the Yamaha XF chord bytes and the extraction
// pass over the timed message list. The public entry points (extract_chords,
// looks_like_chord, the transposers) are declared in song_lyrics.h.
//
// Pure functions; callable from any thread.

#include <array>
#include <optional>
#include <string>

#include "lyrics/song_lyrics.h"

namespace tolvo {

// Suffix appended to the root for each XF chord-type byte 0..34; any other
// type byte has no suffix.
extern const std::array<const char*, 35> XF_CHORD_TYPE_MAP;

// The note named by an XF root or bass byte: low nibble the letter (1 C ..
// 7 B), bits 4-6 the accidental (0 "bbb" .. 3 none .. 6 "###"). Empty when
// the byte names no note.
std::string decode_xf_root(int byte);

// The chord label of an XF Chord Name event (cr ct bn bt), e.g. 0x31 10 0x35
// gives "Cm7/G"; empty when the root byte names no note. The bass chord type
// is not shown.
std::optional<std::string> decode_xf_chord(int cr, int ct, int bn, int bt);

}  // namespace tolvo

#pragma once
// Key signatures: the 30 keys a Key Signature meta event can name, and the
// process-wide choice between strict and tolerant decoding of unknown keys.
//
// Thread use: the tolerant rule is switched on once at start-up, before any
// file is read, and only read afterwards (from any thread).

#include <string>

#include "midi/log_sink.h"

namespace tolvo {

// Value of a key signature message that names no key.
constexpr int KEY_SIGNATURE_NO_KEY = -1;

// Key index 0..29 for (sharps/flats as a signed byte, mode byte), or
// KEY_SIGNATURE_NO_KEY when the pair names none of the 30 keys.
// Index layout: major keys 0..14 from Cb to C#, minor keys 15..29 from Abm to A#m.
int key_signature_index(int sharps_flats, int mode) noexcept;

// "C", "F#m", "Bb", ...; the empty text for no key or an index out of range.
const char* key_signature_name(int index) noexcept;

// Makes the strict reader decode a two-byte key signature that names no key
// as a key signature with no key instead of rejecting the file. Logs one
// "[MIDI]" line on `log` (pass an empty sink where a process must stay quiet).
void install_tolerant_key_signature_rule(const LogSink& log);

bool tolerant_key_signatures() noexcept;

}  // namespace tolvo

#pragma once
// The names this program's own MIDI clients carry, and telling its own ports
// in the system's port lists. Offering them would let the performer wire the
// program to itself: the song into the control input (it would move the
// faders), or the control input as a song output.
//
// Thread: any; no shared state.

#include <string>

namespace tolvo {

// The client of a controller input, of a system output, and of the virtual
// output (other programs see that one as "Tolvo:TOLVO_OUT").
inline constexpr const char* OWN_INPUT_CLIENT = "Tolvo-in";
inline constexpr const char* OWN_OUTPUT_CLIENT = "Tolvo-out";
inline constexpr const char* OWN_VIRTUAL_CLIENT = "Tolvo";

// True when `listed` (a name as the port list gives it, "client:port" and on
// ALSA followed by the numbers) belongs to one of the clients above. JACK
// gives a second client of the same name a numbered name ("Tolvo-out-01"),
// which happens whenever several outputs are open at once.
bool is_own_port(const std::string& listed);

}  // namespace tolvo

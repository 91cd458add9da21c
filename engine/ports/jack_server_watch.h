#pragma once
// Which JACK server the process's JACK clients belong to, and whether it is
// still there.
//
// RtMidi's JACK objects are JACK clients that do not notice their server
// going away. Closing such a client afterwards is not safe: once any new
// client of the process connects to a restarted server, libjack itself
// closes and frees every client of the dead server, and RtMidi's later
// jack_client_close works on freed memory. So every JACK object is tagged
// with the generation of the server it was made under; one watching client
// counts a generation up when its server shuts down, and objects of an
// earlier generation are abandoned (never used, closed or destroyed) rather
// than closed.
//
// Thread: any. The shutdown notice arrives on libjack's own thread and only
// bumps an atomic counter.

#include <cstdint>

namespace tolvo {

// True when this build can watch a JACK server at all.
bool jack_watch_available() noexcept;

// Makes sure a watching client is attached to the running server (when one
// runs) and returns the generation that objects created now belong to.
// Call it just before creating a JACK client.
std::uint64_t jack_attach_generation();

// True when the server of `generation` has shut down since.
bool jack_generation_gone(std::uint64_t generation) noexcept;

// The real-time priority libjack gives the client threads of the running
// server (the process callbacks that move our MIDI into the server), or -1
// when no server answers or it does not run in real time.
int jack_client_thread_priority();

}  // namespace tolvo

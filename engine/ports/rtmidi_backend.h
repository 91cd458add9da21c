#pragma once
// RtMidi behind the router's ports: which system API to use, the error
// callback every RtMidi object gets, and port listing.
//
// On Linux RtMidi's no-argument constructors try ALSA only and throw where
// the ALSA sequencer cannot be opened (no sound hardware, containers), even
// when a JACK server is running. The API is therefore chosen here, once per
// process: ALSA when its sequencer opens, else JACK.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ports/port_error_slot.h"

class RtMidi;
class RtMidiIn;
class RtMidiOut;

namespace tolvo {

enum class PortDirection { input, output };

// The chosen API's display name ("ALSA", "JACK"), or empty when none works.
std::string rtmidi_api_name();
// True when the chosen API is JACK's. Thread: any.
bool rtmidi_uses_jack() noexcept;

// New RtMidi objects on the chosen API with the error callback installed on
// `slot` (which must outlive the object). Null, with `error` set, when no API
// works or the constructor fails. `generation` receives the JACK server
// generation the object belongs to (see jack_server_watch.h).
std::unique_ptr<RtMidiOut> make_rtmidi_out(const std::string& client_name, PortErrorSlot* slot, std::string& error,
                                           std::uint64_t& generation);
std::unique_ptr<RtMidiIn> make_rtmidi_in(const std::string& client_name, PortErrorSlot* slot, std::string& error,
                                         std::uint64_t& generation);

// Closes and destroys an object made by the functions above; one whose JACK
// server has gone is abandoned instead (never touched again). Leaves `midi`
// empty. For an input, the callback is cancelled first.
void release_rtmidi(std::unique_ptr<RtMidiOut>& midi, std::uint64_t generation) noexcept;
void release_rtmidi(std::unique_ptr<RtMidiIn>& midi, std::uint64_t generation) noexcept;

// True when the JACK server an object of `generation` talked to has gone
// (false on other MIDI systems). Thread: any.
bool rtmidi_server_gone(std::uint64_t generation) noexcept;

// Names of the system's ports as RtMidi reports them, in its order. On any
// failure of the library the list is empty and `error` says why. One listing
// client per direction is kept for the whole process: on JACK each RtMidi
// object is a client of its own, and opening one costs tens of milliseconds.
// Thread: any (listing is serialised internally).
std::vector<std::string> list_rtmidi_ports(PortDirection direction, std::string& error);

// Index of `name` in the port list of `midi` (an RtMidiIn or RtMidiOut), or
// -1 when it is not there.
int find_port_index(RtMidi& midi, const std::string& name);

// Runs `open` (an openPort or openVirtualPort of an RtMidi object whose
// error callback records into `errors`) and tells whether it worked. With
// the callback installed RtMidi reports a failed open through it instead of
// throwing. False with `error` set (to `failure` when RtMidi said nothing).
bool run_checked_open(PortErrorSlot& errors, const std::function<void()>& open, const char* failure,
                      std::string& error);

// Connects `midi` to the system port `name`, our side of the connection
// called `local_name`. `before_open` runs once the port is found, just
// before it opens. False with `error` set when the port is not there or
// does not open; RtMidi may even leave a failed port marked open (JACK opens
// our side first, then fails to connect), so that counts as failure too.
bool open_named_port(RtMidi& midi, PortErrorSlot& errors, const std::string& name, const std::string& local_name,
                     std::string& error, const std::function<void()>& before_open = nullptr);

}  // namespace tolvo

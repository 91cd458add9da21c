#pragma once
// Opening the router's MIDI outputs: on JACK a port of libjack's own
// (jack_output_port.h), which places each song message at its frame; on the
// other MIDI systems RtMidi's (rtmidi_output_port.h). RtMidi lists the
// ports either way.
//
// Thread: GUI.

#include <memory>
#include <string>

#include "engine/ports/output_health.h"
#include "midi/output_port.h"

namespace tolvo {

struct OpenedOutput {
    std::unique_ptr<OutputPort> port;  // null when opening failed
    OutputHealth* health = nullptr;    // the same object, as the router watches it
};

// The system port listed under `name`.
OpenedOutput open_system_output(const std::string& name, std::string& error);
// The virtual output `name` that other programs read from.
OpenedOutput open_virtual_output(const std::string& name, std::string& error);

// "JACK (frame-accurate)" or RtMidi's name of the MIDI system, for the log.
std::string output_kind_name();

}  // namespace tolvo

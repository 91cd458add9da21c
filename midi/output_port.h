#pragma once
// One output the router sends to: a system port, the virtual port, the
// internal synthesizer's channel, or several of them at once.
//
// send() is called from the playback worker and the GUI thread, always under
// the router's output lock, so implementations need no lock of their own for
// send/close ordering. send() must not allocate or block beyond the port
// library's own write; it reports failure by returning false, never by throwing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "midi/midi_message.h"

namespace tolvo {

class OutputPort {
public:
    virtual ~OutputPort() = default;

    // `msg` is the message; `payload` holds its SysEx data (without F0/F7)
    // when msg.type == sysex, else it is empty.
    virtual bool send(const MidiMessage& msg, const std::uint8_t* payload,
                      std::size_t payload_size) noexcept = 0;
    virtual void close() noexcept = 0;
    virtual std::string name() const = 0;
};

}  // namespace tolvo

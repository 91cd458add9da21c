#pragma once
// What the router asks of an output it watches for failure: whether the JACK
// server it was opened on has gone, which errors it reported, and how many
// messages it had to drop.
//
// Thread: server_gone() and dropped() from any thread; errors() is read on
// the GUI thread only.

#include <cstdint>

#include "engine/ports/port_error_slot.h"

namespace tolvo {

class OutputHealth {
public:
    virtual ~OutputHealth() = default;
    virtual bool server_gone() const noexcept = 0;
    virtual PortErrorSlot& errors() noexcept = 0;
    // Messages the port took but could not deliver (its buffers were full,
    // or a message was larger than the MIDI system carries).
    virtual std::uint64_t dropped() const noexcept { return 0; }
};

}  // namespace tolvo

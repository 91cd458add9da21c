#pragma once
// An output that takes every message and does nothing with it: playing "to
// no output" while still going through the whole output path, so that the
// worker's timing can be measured without a MIDI system.

#include "midi/output_port.h"

namespace tolvo {

class NullOutputPort : public OutputPort {
public:
    bool send(const MidiMessage&, const std::uint8_t*, std::size_t) noexcept override { return true; }
    void close() noexcept override {}
    std::string name() const override { return "(none)"; }
};

}  // namespace tolvo

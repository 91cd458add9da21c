#pragma once
// ProcInternalSynthPort: the output port of the internal synthesizer. Each
// MIDI message becomes one "msg" command on the child's command channel.
//
// Thread: send() from the playback worker and the GUI thread (the router
// serialises them under its output lock, but the port does not rely on it);
// close() and name() from the GUI thread. send() never blocks, never
// allocates and never throws: it returns false when the message was dropped
// (port closed, channel full, child gone). Messages to a dead child are
// dropped silently.

#include <atomic>
#include <memory>

#include "midi/output_port.h"
#include "synth/command_writer.h"

namespace tolvo {

class ProcInternalSynthPort final : public OutputPort {
public:
    explicit ProcInternalSynthPort(std::shared_ptr<CommandWriter> channel);

    bool send(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size) noexcept override;
    // Puts "close" (the child then ends); later sends are dropped.
    void close() noexcept override;
    std::string name() const override;

private:
    std::shared_ptr<CommandWriter> channel_;
    std::atomic<bool> closed_{false};
};

}  // namespace tolvo

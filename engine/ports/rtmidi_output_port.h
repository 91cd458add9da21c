#pragma once
// A system MIDI output port, or the virtual output port other programs read
// (TOLVO_OUT), through RtMidi.
//
// Thread: created and closed on the GUI thread; send() from the playback
// worker or the GUI thread, always under the router's output lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/output_port.h"
#include "engine/ports/output_health.h"
#include "engine/ports/rtmidi_backend.h"

class RtMidiOut;

namespace tolvo {

class RtMidiOutputPort : public OutputPort, public OutputHealth {
public:
    // Largest SysEx message (framing included) that can be sent. The buffer
    // is allocated with the port, so sending never allocates.
    static constexpr std::size_t MAX_SYSEX = 65536;

    // Opens the system port listed under `name`. Null, with `error` set, when
    // it is not listed or cannot be opened.
    static std::unique_ptr<RtMidiOutputPort> open_system(const std::string& name, std::string& error);
    // Creates a virtual output port named `name`. Null, with `error` set, on
    // failure (no MIDI system, or one without virtual ports).
    static std::unique_ptr<RtMidiOutputPort> open_virtual(const std::string& name, std::string& error);

    ~RtMidiOutputPort() override;

    bool send(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size) noexcept override;
    void close() noexcept override;
    std::string name() const override { return name_; }

    // Errors RtMidi reported for this port since it was opened.
    PortErrorSlot& errors() noexcept override { return errors_; }
    // True once the JACK server this port was opened on has gone. Thread: any.
    bool server_gone() const noexcept override;

private:
    explicit RtMidiOutputPort(std::string name);

    std::string name_;
    PortErrorSlot errors_;
    std::unique_ptr<RtMidiOut> midi_;
    std::uint64_t generation_ = 0;
    std::vector<std::uint8_t> sysex_buf_;
};

}  // namespace tolvo

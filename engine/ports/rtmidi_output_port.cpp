#include "engine/ports/rtmidi_output_port.h"

#include <rtmidi/RtMidi.h>

#include <cstring>

#include "engine/ports/own_port_names.h"

namespace tolvo {

namespace {
// Our own port's name on the MIDI system; what the performer sees when
// looking at connections.
constexpr const char* LOCAL_PORT_NAME = "Tolvo out";
}  // namespace

RtMidiOutputPort::RtMidiOutputPort(std::string name) : name_(std::move(name)) {}

RtMidiOutputPort::~RtMidiOutputPort() { close(); }

std::unique_ptr<RtMidiOutputPort> RtMidiOutputPort::open_system(const std::string& name, std::string& error) {
    std::unique_ptr<RtMidiOutputPort> port(new RtMidiOutputPort(name));
    port->midi_ = make_rtmidi_out(OWN_OUTPUT_CLIENT, &port->errors_, error, port->generation_);
    if (!port->midi_) return nullptr;
    if (!open_named_port(*port->midi_, port->errors_, name, LOCAL_PORT_NAME, error)) return nullptr;
    port->sysex_buf_.resize(MAX_SYSEX);
    return port;
}

std::unique_ptr<RtMidiOutputPort> RtMidiOutputPort::open_virtual(const std::string& name, std::string& error) {
    std::unique_ptr<RtMidiOutputPort> port(new RtMidiOutputPort(name));
    // Other programs see the virtual port as "Tolvo:<name>"; the other
    // clients of the process carry suffixed names so this one stays free.
    port->midi_ = make_rtmidi_out(OWN_VIRTUAL_CLIENT, &port->errors_, error, port->generation_);
    if (!port->midi_) return nullptr;
    RtMidiOut& midi = *port->midi_;
    if (!run_checked_open(port->errors_, [&] { midi.openVirtualPort(name); }, "could not create virtual port", error))
        return nullptr;
    port->sysex_buf_.resize(MAX_SYSEX);
    return port;
}

bool RtMidiOutputPort::send(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size) noexcept {
    // RtMidi's JACK send waits for room in its buffer, which only the dead
    // server's process cycle would make: it would never return.
    if (!midi_ || rtmidi_server_gone(generation_)) return false;
    const std::uint64_t before = errors_.count();
    try {
        if (msg.type == MsgType::sysex) {
            if (payload_size + 2 > sysex_buf_.size()) return false;
            sysex_buf_[0] = 0xF0;
            if (payload_size) std::memcpy(&sysex_buf_[1], payload, payload_size);
            sysex_buf_[payload_size + 1] = 0xF7;
            midi_->sendMessage(sysex_buf_.data(), payload_size + 2);
        } else {
            std::uint8_t bytes[3];
            const std::size_t n = encode_short_message(msg, bytes);
            if (n == 0) return false;
            midi_->sendMessage(bytes, n);
        }
    } catch (...) {
        return false;
    }
    return errors_.count() == before;
}

void RtMidiOutputPort::close() noexcept { release_rtmidi(midi_, generation_); }

bool RtMidiOutputPort::server_gone() const noexcept { return rtmidi_server_gone(generation_); }

}  // namespace tolvo

#include "midi/ports/rtmidi_output_port.h"

#include <rtmidi/RtMidi.h>

#include <cstring>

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
    port->midi_ = make_rtmidi_out("Tolvo-out", &port->errors_, error);
    if (!port->midi_) return nullptr;
    try {
        const int index = find_port_index(*port->midi_, name);
        if (index < 0) {
            error = "port not found";
            return nullptr;
        }
        const std::uint64_t before = port->errors_.count();
        port->midi_->openPort(static_cast<unsigned>(index), LOCAL_PORT_NAME);
        // With the error callback installed RtMidi reports a failed open
        // through it instead of throwing, and may even leave the port marked
        // open (JACK opens our side first, then fails to connect).
        if (port->errors_.count() != before || !port->midi_->isPortOpen()) {
            port->errors_.take_first_unreported(error);
            if (error.empty()) error = "could not open port";
            return nullptr;
        }
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    port->sysex_buf_.resize(MAX_SYSEX);
    return port;
}

std::unique_ptr<RtMidiOutputPort> RtMidiOutputPort::open_virtual(const std::string& name, std::string& error) {
    std::unique_ptr<RtMidiOutputPort> port(new RtMidiOutputPort(name));
    // Other programs see the virtual port as "Tolvo:<name>"; the other
    // clients of the process carry suffixed names so this one stays free.
    port->midi_ = make_rtmidi_out("Tolvo", &port->errors_, error);
    if (!port->midi_) return nullptr;
    try {
        const std::uint64_t before = port->errors_.count();
        port->midi_->openVirtualPort(name);
        if (port->errors_.count() != before) {
            port->errors_.take_first_unreported(error);
            if (error.empty()) error = "could not create virtual port";
            return nullptr;
        }
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    port->sysex_buf_.resize(MAX_SYSEX);
    return port;
}

bool RtMidiOutputPort::send(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size) noexcept {
    if (!midi_) return false;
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
            const std::size_t n = encode_channel_message(msg, bytes);
            if (n == 0) return false;
            midi_->sendMessage(bytes, n);
        }
    } catch (...) {
        return false;
    }
    return errors_.count() == before;
}

void RtMidiOutputPort::close() noexcept {
    if (!midi_) return;
    try {
        midi_->closePort();
    } catch (...) {
        // Closing is best effort; the object is released below either way.
    }
    midi_.reset();
}

}  // namespace tolvo

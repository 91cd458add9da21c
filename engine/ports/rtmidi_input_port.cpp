#include "engine/ports/rtmidi_input_port.h"

#include <rtmidi/RtMidi.h>

#include "engine/ports/own_port_names.h"

namespace tolvo {

RtMidiInputPort::RtMidiInputPort(std::string name, Handler handler, void* user)
    : name_(std::move(name)), handler_(handler), user_(user) {}

RtMidiInputPort::~RtMidiInputPort() { close(); }

void RtMidiInputPort::on_message(double /*stamp*/, std::vector<unsigned char>* message, void* self) {
    auto* port = static_cast<RtMidiInputPort*>(self);
    if (!message || message->empty()) return;
    port->handler_(port->user_, message->data(), message->size());
}

std::unique_ptr<RtMidiInputPort> RtMidiInputPort::open(const std::string& name, Handler handler, void* user,
                                                       std::string& error) {
    std::unique_ptr<RtMidiInputPort> port(new RtMidiInputPort(name, handler, user));
    port->midi_ = make_rtmidi_in(OWN_INPUT_CLIENT, &port->errors_, error);
    if (!port->midi_) return nullptr;
    // The callback goes in before the port opens, so that no message waits
    // in RtMidi's own queue where nobody would read it.
    RtMidiIn& midi = *port->midi_;
    RtMidiInputPort* self = port.get();
    const auto set_callback = [&midi, self] { midi.setCallback(&RtMidiInputPort::on_message, self); };
    if (!open_named_port(midi, port->errors_, name, "Tolvo in", error, set_callback)) return nullptr;
    return port;
}

void RtMidiInputPort::close() noexcept {
    if (!midi_) return;
    try {
        midi_->cancelCallback();
        midi_->closePort();
    } catch (...) {
        // Best effort; releasing the object below ends the input thread.
    }
    midi_.reset();
}

}  // namespace tolvo

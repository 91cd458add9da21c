/*
 * Wraps an RtMidi input so incoming wire bytes reach a plain function handler with its user
 * pointer. open() builds the port, finds the named system port, installs the callback and opens
 * it, returning null with `error` filled on any failure. close(), also run by the destructor,
 * cancels the callback, closes and releases the RtMidi object.
 */
#include "midi/ports/rtmidi_input_port.h"

#include <rtmidi/RtMidi.h>

namespace tolvo {

RtMidiInputPort::RtMidiInputPort(std::string name, Handler handler, void* user)
    : name_(std::move(name)), handler_(handler), user_(user) {}

RtMidiInputPort::~RtMidiInputPort() { close(); }

void RtMidiInputPort::on_message(double /*stamp*/, std::vector<unsigned char>* message, void* self) {
    auto* port = static_cast<RtMidiInputPort*>(self);
    // Empty messages are dropped, so the handler always gets at least one byte.
    if (!message || message->empty()) return;
    port->handler_(port->user_, message->data(), message->size());
}

std::unique_ptr<RtMidiInputPort> RtMidiInputPort::open(const std::string& name, Handler handler, void* user,
                                                       std::string& error) {
    std::unique_ptr<RtMidiInputPort> port(new RtMidiInputPort(name, handler, user));
    port->midi_ = make_rtmidi_in("Tolvo-in", &port->errors_, error);
    if (!port->midi_) return nullptr;
    try {
        const int index = find_port_index(*port->midi_, name);
        if (index < 0) {
            error = "port not found";
            return nullptr;
        }
        // The callback goes in before the port opens, so that no message
        // waits in RtMidi's own queue where nobody would read it.
        port->midi_->setCallback(&RtMidiInputPort::on_message, port.get());
        // A failure the error callback reports instead of throwing is caught by the counter
        // moving, as is a port left closed.
        const std::uint64_t before = port->errors_.count();
        port->midi_->openPort(static_cast<unsigned>(index), "Tolvo in");
        if (port->errors_.count() != before || !port->midi_->isPortOpen()) {
            port->errors_.take_first_unreported(error);
            if (error.empty()) error = "could not open port";
            return nullptr;
        }
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    return port;
}

void RtMidiInputPort::close() noexcept {
    if (!midi_) return;
    try {
        // Cancelling first stops handler calls before the port closes.
        midi_->cancelCallback();
        midi_->closePort();
    } catch (...) {
        // Best effort; releasing the object below ends the input thread.
    }
    midi_.reset();
}

}  // namespace tolvo

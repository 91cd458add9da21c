/*
 * Opens the router's outputs, choosing for each one a JACK port of its own when the build has JACK
 * and RtMidi settled on JACK, and an RtMidi port otherwise. Either port is returned as an
 * OpenedOutput whose health pointer is the same object.
 */
#include "engine/ports/output_ports.h"

#include "engine/ports/rtmidi_backend.h"
#include "engine/ports/rtmidi_output_port.h"
#if defined(TOLVO_HAVE_JACK)
#include "engine/ports/jack_output_port.h"
#endif

namespace tolvo {

namespace {

template <typename Port>
OpenedOutput opened(std::unique_ptr<Port> port) {
    OpenedOutput out;
    // Taken before the move, which leaves port null; a failed open gives a null health too.
    out.health = port.get();
    out.port = std::move(port);
    return out;
}

bool use_jack_ports() noexcept {
#if defined(TOLVO_HAVE_JACK)
    // Follows RtMidi's probed choice of MIDI system, so JACK ports are used only when RtMidi
    // itself runs on JACK.
    return rtmidi_uses_jack();
#else
    return false;
#endif
}

}  // namespace

OpenedOutput open_system_output(const std::string& name, std::string& error) {
#if defined(TOLVO_HAVE_JACK)
    if (use_jack_ports()) return opened(JackOutputPort::open_system(name, error));
#endif
    return opened(RtMidiOutputPort::open_system(name, error));
}

OpenedOutput open_virtual_output(const std::string& name, std::string& error) {
#if defined(TOLVO_HAVE_JACK)
    if (use_jack_ports()) return opened(JackOutputPort::open_virtual(name, error));
#endif
    return opened(RtMidiOutputPort::open_virtual(name, error));
}

std::string output_kind_name() {
    if (use_jack_ports()) return "JACK, frame-accurate";
    // Empty when RtMidi found no usable MIDI system.
    return rtmidi_api_name();
}

}  // namespace tolvo

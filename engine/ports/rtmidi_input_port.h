#pragma once
// A system MIDI input port through RtMidi: the control-surface input.
//
// Thread: opened and closed on the GUI thread. The handler runs on RtMidi's
// own input thread until close() returns; it must do no more than hand the
// bytes on.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/ports/rtmidi_backend.h"

class RtMidiIn;

namespace tolvo {

class RtMidiInputPort {
public:
    using Handler = void (*)(void* user, const std::uint8_t* bytes, std::size_t size) noexcept;

    // Opens the system port listed under `name` and delivers every message to
    // `handler`. Null, with `error` set, on failure.
    static std::unique_ptr<RtMidiInputPort> open(const std::string& name, Handler handler, void* user,
                                                 std::string& error);
    ~RtMidiInputPort();

    void close() noexcept;
    const std::string& name() const noexcept { return name_; }
    PortErrorSlot& errors() noexcept { return errors_; }
    // True once the JACK server this port was opened on has gone.
    bool server_gone() const noexcept;

private:
    RtMidiInputPort(std::string name, Handler handler, void* user);
    static void on_message(double stamp, std::vector<unsigned char>* message, void* self);

    std::string name_;
    Handler handler_;
    void* user_;
    PortErrorSlot errors_;
    std::unique_ptr<RtMidiIn> midi_;
    std::uint64_t generation_ = 0;
};

}  // namespace tolvo

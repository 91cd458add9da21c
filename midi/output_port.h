#pragma once
// One output the router sends to: a system port, the virtual port, the
// internal synthesizer's channel, or several of them at once.
//
// send() is called from the playback worker and the GUI thread, always under
// the router's output lock, so implementations need no lock of their own for
// send/close ordering. send() must not allocate or block beyond the port
// library's own write; it reports failure by returning false, never by throwing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "midi/midi_message.h"

namespace tolvo {

class OutputPort {
public:
    virtual ~OutputPort() = default;

    // `msg` is the message; `payload` holds its SysEx data (without F0/F7)
    // when msg.type == sysex, else it is empty.
    virtual bool send(const MidiMessage& msg, const std::uint8_t* payload,
                      std::size_t payload_size) noexcept = 0;

    // A message of the song, due at `due_ns` on the playback clock
    // (mono_now_ns). A port that can place messages in time is handed it
    // lookahead_ns() early and delivers it at that time; the others send it
    // at once, as send() does.
    virtual bool send_at(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size,
                         std::int64_t due_ns) noexcept {
        (void)due_ns;
        return send(msg, payload, payload_size);
    }
    // How long before its due time a message must reach send_at(); 0 for a
    // port that sends everything at once.
    virtual std::int64_t lookahead_ns() const noexcept { return 0; }
    // Forgets the messages of send_at() due at `from_ns` or later that are
    // not yet delivered; what is sent afterwards (a panic) is never
    // overtaken by one of them. Returns the due time from which on nothing
    // of them is delivered: at least `from_ns`, later when the port has
    // already committed messages due after it.
    virtual std::int64_t drop_scheduled(std::int64_t from_ns) noexcept { return from_ns; }

    virtual void close() noexcept = 0;
    virtual std::string name() const = 0;
};

}  // namespace tolvo

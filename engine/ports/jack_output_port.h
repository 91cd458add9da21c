#pragma once
// A MIDI output on JACK through libjack itself: a system port (another
// program's input, connected to ours) or the virtual output TOLVO_OUT.
//
// Why not RtMidi here: its JACK output writes every message at frame 0 of
// the next process cycle, so what arrives is quantised to the period (up to
// 21 ms at 1024 frames). This port writes each song message at the frame of
// its own due time. For that the worker hands messages over one period plus
// a margin early (lookahead_ns()); the process callback then finds each one
// in the ring before the cycle that contains its frame begins.
//
// Messages sent with send() (panic, resets, live mixing) go out at the start
// of the next cycle. drop_scheduled() forgets every song message not yet
// written, so that a panic sent after it is never followed by one of them.
// The process callback may already have written messages due up to the end
// of its cycle; it claims that time before it writes, and a drop cuts at
// the later of its own time and the claim, so the caller learns exactly
// which song messages were delivered (a paused song resumes with the first
// one that was not).
//
// Like every JACK object of the process, the port belongs to a server
// generation (jack_server_watch.h): once its server has gone the client is
// abandoned, never closed.
//
// Thread: opened and closed on the GUI thread; send(), send_at() and
// drop_scheduled() under the router's output lock (one producer at a time);
// the process callback on JACK's thread; the health getters from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/ports/output_health.h"
#include "midi/output_port.h"

namespace tolvo {

class JackOutputPort : public OutputPort, public OutputHealth {
public:
    // Largest message (a SysEx with its framing) the port takes; JACK's own
    // MIDI buffer may be smaller, and a message that does not fit a cycle is
    // counted as dropped.
    static constexpr std::size_t MAX_SYSEX = 65536;
    // Room for one largest SysEx and several seconds of a dense song.
    static constexpr std::size_t RING_BYTES = 4 * MAX_SYSEX;
    // What the worker's wake-up and JACK's cycle timing may be off by: a
    // message handed over this much before its cycle begins still makes it.
    static constexpr std::int64_t MARGIN_NS = 500'000;

    // Connects a port of ours to the system port `name` ("client:port").
    // Null, with `error` set, when no server answers or it cannot connect.
    static std::unique_ptr<JackOutputPort> open_system(const std::string& name, std::string& error);
    // Registers the output `name` that other programs read from.
    static std::unique_ptr<JackOutputPort> open_virtual(const std::string& name, std::string& error);

    ~JackOutputPort() override;

    bool send(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size) noexcept override;
    bool send_at(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size,
                 std::int64_t due_ns) noexcept override;
    // One period of the server (as it is now) plus MARGIN_NS.
    std::int64_t lookahead_ns() const noexcept override;
    std::int64_t drop_scheduled(std::int64_t from_ns) noexcept override;
    void close() noexcept override;
    std::string name() const override { return name_; }

    bool server_gone() const noexcept override;
    PortErrorSlot& errors() noexcept override { return errors_; }
    std::uint64_t dropped() const noexcept override;

private:
    struct Shared;
    JackOutputPort(std::string name);
    bool open(const char* client_name, const std::string& port_name, const std::string& connect_to,
              std::string& error);
    bool push(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size, bool scheduled,
              std::int64_t due_ns) noexcept;

    std::string name_;
    PortErrorSlot errors_;
    std::uint64_t generation_ = 0;
    // What the process callback works on; kept (never freed) when the
    // client has to be abandoned.
    Shared* shared_ = nullptr;
};

}  // namespace tolvo

/*
 * Forwards MIDI messages and a close request to the child as encoded records on the shared command
 * writer, and refuses sends once closed.
 */
#include "synth/proc_internal_synth_port.h"

namespace tolvo {

ProcInternalSynthPort::ProcInternalSynthPort(std::shared_ptr<CommandWriter> channel) : channel_(std::move(channel)) {}

bool ProcInternalSynthPort::send(const MidiMessage& msg, const std::uint8_t* payload,
                                 std::size_t payload_size) noexcept {
    if (closed_.load(std::memory_order_relaxed)) return false;
    return channel_->put(encode_msg(msg, payload, payload_size));
}

void ProcInternalSynthPort::close() noexcept {
    // exchange makes close idempotent: only the first call queues the close command.
    if (closed_.exchange(true)) return;
    channel_->put(encode_simple(CommandKind::close));
}

std::string ProcInternalSynthPort::name() const { return "Tolvo Internal GM (FluidSynth)"; }

}  // namespace tolvo

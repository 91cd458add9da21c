#include "engine/ports/multi_out_port.h"

#include <algorithm>

namespace tolvo {

MultiOutPort::MultiOutPort(std::vector<std::unique_ptr<OutputPort>> members) : members_(std::move(members)) {}

MultiOutPort::~MultiOutPort() { close(); }

bool MultiOutPort::send(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size) noexcept {
    // The multi-port fails only when no member took the message: a caller
    // that gives up on a failure (the channel clean-up) must not cut the
    // healthy members off because another one died.
    bool any = false;
    for (const auto& m : members_) {
        if (!m) continue;
        if (m->send(msg, payload, payload_size)) any = true;
    }
    return any;
}

bool MultiOutPort::send_at(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size,
                           std::int64_t due_ns) noexcept {
    bool any = false;
    for (const auto& m : members_) {
        if (!m) continue;
        if (m->send_at(msg, payload, payload_size, due_ns)) any = true;
    }
    return any;
}

std::int64_t MultiOutPort::lookahead_ns() const noexcept {
    std::int64_t longest = 0;
    for (const auto& m : members_)
        if (m) longest = std::max(longest, m->lookahead_ns());
    return longest;
}

std::int64_t MultiOutPort::drop_scheduled(std::int64_t from_ns) noexcept {
    std::int64_t cut = from_ns;
    for (const auto& m : members_)
        if (m) cut = std::max(cut, m->drop_scheduled(from_ns));
    return cut;
}

void MultiOutPort::close() noexcept {
    for (const auto& m : members_)
        if (m) m->close();
}

std::string MultiOutPort::name() const {
    std::string out;
    for (const auto& m : members_) {
        if (!m) continue;
        if (!out.empty()) out += ", ";
        out += m->name();
    }
    return out;
}

}  // namespace tolvo

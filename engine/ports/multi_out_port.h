#pragma once
// Several outputs behaving as one (the _MultiOutPort of the router): each
// message goes to every member in order, and a member that fails does not
// keep the others from receiving it.
//
// Thread: as OutputPort (send under the router's output lock).

#include <memory>
#include <string>
#include <vector>

#include "midi/output_port.h"

namespace tolvo {

class MultiOutPort : public OutputPort {
public:
    explicit MultiOutPort(std::vector<std::unique_ptr<OutputPort>> members);
    ~MultiOutPort() override;

    // True when at least one member took the message.
    bool send(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size) noexcept override;
    bool send_at(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size,
                 std::int64_t due_ns) noexcept override;
    // The longest of the members': each member is handed a message early
    // enough for itself, the others merely get it that much sooner.
    std::int64_t lookahead_ns() const noexcept override;
    // The latest of the members' answers.
    std::int64_t drop_scheduled(std::int64_t from_ns) noexcept override;
    void close() noexcept override;
    std::string name() const override;

    const std::vector<std::unique_ptr<OutputPort>>& members() const noexcept { return members_; }

private:
    std::vector<std::unique_ptr<OutputPort>> members_;
};

}  // namespace tolvo

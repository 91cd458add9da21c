#pragma once
// What the window benchmarks share: an output port that notes when each
// note reaches it, and a way to put a message into a track being built.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "midi/output_port.h"
#include "tests/support/smf_builder.h"

namespace tolvo::bench {

// Notes the time each note-on and note-off reaches the port; reserve
// `sent` first, it never grows here.
class TimingPort : public OutputPort {
public:
    using Clock = std::chrono::steady_clock;
    struct Sent {
        Clock::time_point at;
        MsgType type;
        std::uint8_t note;
    };
    bool send(const MidiMessage& msg, const std::uint8_t*, std::size_t) noexcept override {
        if (msg.type != MsgType::note_on && msg.type != MsgType::note_off) return true;
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        if (sent.size() < sent.capacity()) sent.push_back({now, msg.type, msg.data1});
        return true;
    }
    void close() noexcept override {}
    std::string name() const override { return "timing"; }

    std::mutex mutex;
    std::vector<Sent> sent;
};

inline void put(test::Bytes& track, std::uint32_t delta, std::initializer_list<std::uint8_t> msg) {
    const test::Bytes d = test::vlq(delta);
    track.insert(track.end(), d.begin(), d.end());
    track.insert(track.end(), msg);
}

}  // namespace tolvo::bench

#pragma once
// A test output that wants the song's messages early, as the JACK port does:
// it records what it is handed (at once, for a due time, or a drop of what
// it holds) with the moment and the due time, and answers a drop as if it
// had already committed a few milliseconds beyond it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/playback_clock.h"
#include "midi/midi_message.h"
#include "midi/output_port.h"

namespace tolvo::test {

struct Handed {
    enum Kind { now, at, drop } kind;
    std::vector<std::uint8_t> bytes;
    std::int64_t handed_ns = 0;
    std::int64_t due_ns = 0;  // of a drop: where it was asked to cut
};

class HandedLog {
public:
    void add(Handed h) {
        std::lock_guard<std::mutex> lock(mutex_);
        all_.push_back(std::move(h));
    }
    std::vector<Handed> all() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return all_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Handed> all_;
};

class EarlyPort : public OutputPort {
public:
    static constexpr std::int64_t DEFAULT_LOOKAHEAD_NS = 30'000'000;
    static constexpr std::int64_t DEFAULT_COMMITTED_NS = 5'000'000;

    explicit EarlyPort(std::shared_ptr<HandedLog> log, std::string name = "early",
                       std::int64_t lookahead_ns = DEFAULT_LOOKAHEAD_NS,
                       std::int64_t committed_ns = DEFAULT_COMMITTED_NS)
        : log_(std::move(log)), name_(std::move(name)), lookahead_ns_(lookahead_ns), committed_ns_(committed_ns) {}
    bool send(const MidiMessage& msg, const std::uint8_t* payload, std::size_t size) noexcept override {
        return record(Handed::now, msg, payload, size, 0);
    }
    bool send_at(const MidiMessage& msg, const std::uint8_t* payload, std::size_t size,
                 std::int64_t due_ns) noexcept override {
        return record(Handed::at, msg, payload, size, due_ns);
    }
    std::int64_t lookahead_ns() const noexcept override { return lookahead_ns_; }
    // As if the output had already committed what is due in the next few ms.
    std::int64_t drop_scheduled(std::int64_t from_ns) noexcept override {
        log_->add({Handed::drop, {}, mono_now_ns(), from_ns});
        return from_ns + committed_ns_;
    }
    void close() noexcept override {}
    std::string name() const override { return name_; }

private:
    bool record(Handed::Kind kind, const MidiMessage& msg, const std::uint8_t* payload, std::size_t size,
                std::int64_t due_ns) noexcept {
        Handed h{kind, {}, mono_now_ns(), due_ns};
        if (msg.type == MsgType::sysex) {
            h.bytes.assign(payload, payload + size);
        } else {
            std::uint8_t b[3];
            h.bytes.assign(b, b + encode_short_message(msg, b));
        }
        log_->add(std::move(h));
        return true;
    }
    std::shared_ptr<HandedLog> log_;
    std::string name_;
    std::int64_t lookahead_ns_;
    std::int64_t committed_ns_;
};

}  // namespace tolvo::test

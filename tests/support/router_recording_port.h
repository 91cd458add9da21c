#pragma once
// Test outputs for the router: a port that records every message it is
// handed (wire bytes and the moment of the send), and helpers to put songs
// built with SmfBuilder on disk for the path-based loader.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "midi/midi_message.h"
#include "midi/output_port.h"
#include "engine/playback_clock.h"

namespace tolvo::test {

struct SentMessage {
    std::vector<std::uint8_t> bytes;
    std::int64_t t_ns = 0;  // mono_now_ns() at the send
};

// Shared between the test and the port the router owns (and may close).
class SendLog {
public:
    void add(SentMessage m) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(std::move(m));
    }
    std::vector<SentMessage> all() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    std::vector<std::vector<std::uint8_t>> bytes() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const SentMessage& m : all()) out.push_back(m.bytes);
        return out;
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_.size();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.clear();
    }
    bool closed = false;

private:
    mutable std::mutex mutex_;
    std::vector<SentMessage> sent_;
};

class RecordingPort : public OutputPort {
public:
    explicit RecordingPort(std::shared_ptr<SendLog> log, std::string name = "recorder", bool fail_every_send = false)
        : log_(std::move(log)), name_(std::move(name)), fail_(fail_every_send) {}

    bool send(const MidiMessage& msg, const std::uint8_t* payload, std::size_t size) noexcept override {
        if (fail_) return false;
        SentMessage m;
        m.t_ns = mono_now_ns();
        if (msg.type == MsgType::sysex) {
            m.bytes.push_back(0xF0);
            m.bytes.insert(m.bytes.end(), payload, payload + size);
            m.bytes.push_back(0xF7);
        } else {
            std::uint8_t b[3];
            const std::size_t n = encode_short_message(msg, b);
            if (n == 0) return false;
            m.bytes.assign(b, b + n);
        }
        log_->add(std::move(m));
        return true;
    }
    void close() noexcept override { log_->closed = true; }
    std::string name() const override { return name_; }

private:
    std::shared_ptr<SendLog> log_;
    std::string name_;
    bool fail_;
};

// A file in a fresh temporary folder, removed with the object.
class TempMidiFile {
public:
    explicit TempMidiFile(const std::vector<std::uint8_t>& bytes, const std::string& name = "song.mid") {
        char tmpl[] = "/tmp/tolvo-router-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        dir_ = dir ? dir : "/tmp";
        path_ = dir_ + "/" + name;
        std::ofstream f(path_, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempMidiFile() {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};

using ByteList = std::vector<std::vector<std::uint8_t>>;

// Messages whose status byte is `status` (any channel when `status` is a
// kind like 0x90 and `any_channel` is true).
inline ByteList filter_status(const ByteList& sent, std::uint8_t status, bool any_channel = true) {
    ByteList out;
    for (const auto& b : sent)
        if (!b.empty() && (any_channel ? (b[0] & 0xF0) == status : b[0] == status)) out.push_back(b);
    return out;
}

}  // namespace tolvo::test

#pragma once
// A second MIDI program for end-to-end tests, talking to the JACK test
// server through RtMidi's JACK API: it records what reaches its inputs and
// can play a control surface on a virtual output.

#include <rtmidi/RtMidi.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvo::test {

// True when a JACK server answers (JACK_DEFAULT_SERVER names it).
inline bool jack_server_running() {
    try {
        RtMidiOut probe(RtMidi::UNIX_JACK, "tolvo-test-probe");
        // Without a server the client cannot register a port.
        bool ok = true;
        probe.setErrorCallback([](RtMidiError::Type, const std::string&, void* ok) { *static_cast<bool*>(ok) = false; },
                               &ok);
        probe.openVirtualPort("probe");
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

// The test fixture's JACK server, stopped or started under a running
// program as a crash and a restart of the real one would be.
inline bool run_jack_server_script(const char* action) {
    const char* source = std::getenv("TOLVO_SOURCE_DIR");
    const char* state = std::getenv("TOLVO_TEST_JACK_STATE");
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    if (!source || !state || !name) return false;
    const std::string command = std::string("TOLVO_JACK_NAME='") + name + "' '" + source + "/scripts/jack-server.sh' " +
                                action + " '" + state + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
inline bool stop_jack_server() { return run_jack_server_script("stop"); }
inline bool start_jack_server() { return run_jack_server_script("start"); }

// Starts the server again when a test that stopped it ends early, so that
// the cases after it still find one.
struct JackServerBackOnExit {
    ~JackServerBackOnExit() {
        if (!jack_server_running()) start_jack_server();
    }
};

// Records every message arriving on one input, with its arrival time.
class JackRecorder {
public:
    explicit JackRecorder(const std::string& client = "tolvo-test-reader")
        : in_(std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, client)) {
        in_->ignoreTypes(false, true, true);  // keep SysEx
        in_->setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
        in_->setCallback(&JackRecorder::on_message, this);
    }
    ~JackRecorder() { close(); }

    // Connects to the first output port whose name contains `part`.
    bool connect_to(const std::string& part) {
        for (unsigned i = 0; i < in_->getPortCount(); ++i) {
            if (in_->getPortName(i).find(part) != std::string::npos) {
                in_->openPort(i, "rec");
                return true;
            }
        }
        return false;
    }
    // A virtual input other programs can send to.
    void open_virtual(const std::string& name) { in_->openVirtualPort(name); }
    void close() {
        if (!in_) return;
        in_->cancelCallback();
        in_->closePort();
        in_.reset();
    }
    // For a recorder whose server has gone: closing its client would reach
    // into memory libjack frees once another client connects, so the object
    // is kept, unused, for the rest of the run.
    void abandon() {
        if (!in_) return;
        in_->cancelCallback();
        static auto* kept = new std::vector<RtMidiIn*>;
        kept->push_back(in_.release());
    }

    std::vector<std::vector<std::uint8_t>> received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_.size();
    }
    // Waits until `n` messages have arrived or `timeout` passed.
    bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (count() < n) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    static void on_message(double, std::vector<unsigned char>* m, void* self) {
        auto* r = static_cast<JackRecorder*>(self);
        std::lock_guard<std::mutex> lock(r->mutex_);
        r->received_.emplace_back(m->begin(), m->end());
    }

    std::unique_ptr<RtMidiIn> in_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> received_;
};

// A virtual output playing a control surface.
class JackSurface {
public:
    explicit JackSurface(const std::string& port_name, const std::string& client = "tolvo-test-surface")
        : out_(std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, client)) {
        out_->setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
        out_->openVirtualPort(port_name);
    }
    void send(std::vector<std::uint8_t> bytes) { out_->sendMessage(&bytes); }
    // As JackRecorder::abandon.
    void abandon() {
        static auto* kept = new std::vector<RtMidiOut*>;
        kept->push_back(out_.release());
    }

private:
    std::unique_ptr<RtMidiOut> out_;
};

}  // namespace tolvo::test

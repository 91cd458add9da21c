#pragma once
// A second MIDI program for end-to-end tests on the JACK test server: it
// records what reaches its inputs (a libjack client) and can play a control
// surface on a virtual output of its own (a libjack client as well).

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/ports/jack_sync_hint.h"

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

// Records through libjack's ring buffer between a JACK process callback and
// another thread, with the ordering libjack's barriers make told to
// ThreadSanitizer (engine/ports/jack_sync_hint.h): a record is copied into
// free space (which the reader has finished with) before it is published,
// and its space handed back only after it has been read. Each record is a
// fixed-size head, whose first four bytes give the size of the bytes after it.
inline void put_record(jack_ringbuffer_t* ring, const void* head, std::size_t head_size, const void* bytes,
                       std::size_t size) {
    jack_sync_after(ring);
    jack_ringbuffer_data_t free_parts[2];
    jack_ringbuffer_get_write_vector(ring, free_parts);
    std::size_t at = 0;
    const auto copy = [&](const void* from, std::size_t n) {
        const auto* src = static_cast<const char*>(from);
        while (n > 0) {
            const bool first = at < free_parts[0].len;
            const jack_ringbuffer_data_t& part = first ? free_parts[0] : free_parts[1];
            const std::size_t offset = first ? at : at - free_parts[0].len;
            const std::size_t k = std::min(n, part.len - offset);
            std::memcpy(part.buf + offset, src, k);
            src += k;
            n -= k;
            at += k;
        }
    };
    copy(head, head_size);
    copy(bytes, size);
    jack_sync_before(ring);
    jack_ringbuffer_write_advance(ring, at);
}
// Calls f(record, total) for each whole record published so far.
template <typename F>
void take_records(jack_ringbuffer_t* ring, std::size_t head_size, std::vector<char>& record, F&& f) {
    std::size_t available = jack_ringbuffer_read_space(ring);
    jack_sync_after(ring);
    while (available >= head_size) {
        std::uint32_t size = 0;
        jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&size), sizeof size);
        const std::size_t total = head_size + size;
        if (available < total) break;
        record.resize(total);
        jack_ringbuffer_peek(ring, record.data(), total);
        jack_sync_before(ring);
        jack_ringbuffer_read_advance(ring, total);
        available -= total;
        f(record.data(), total);
    }
}

// One message as it reached the recorder: its bytes, the frame it arrived
// at, and that frame's time on JACK's clock.
struct StampedMessage {
    std::vector<std::uint8_t> bytes;
    std::uint32_t frame = 0;
    std::uint64_t usecs = 0;
    // Which of the recorder's cycles it came in, counting from 0.
    std::uint64_t cycle = 0;
};

// Records every message arriving on one input. A libjack client of its own
// copies each event into a large ring buffer in its process callback: RtMidi's
// JACK input repeats and loses messages when many arrive in one cycle (a
// panic of 32 messages came out as one of them repeated dozens of times).
class JackRecorder {
public:
    explicit JackRecorder(const std::string& client = "tolvo-test-reader") : core_(new Core) {
        jack_status_t status{};
        core_->client = jack_client_open(client.c_str(), JackNoStartServer, &status);
        if (!core_->client) throw std::runtime_error("JackRecorder: no JACK server");
        core_->ring = jack_ringbuffer_create(RING_BYTES);
        jack_set_process_callback(core_->client, &JackRecorder::process, core_);
    }
    ~JackRecorder() { close(); }
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    // Connects to the first output port whose name contains `part`.
    bool connect_to(const std::string& part) {
        const char** ports = jack_get_ports(core_->client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        std::string source;
        for (std::size_t i = 0; ports && ports[i]; ++i)
            if (std::string(ports[i]).find(part) != std::string::npos) {
                source = ports[i];
                break;
            }
        if (ports) jack_free(ports);
        if (source.empty() || !open_virtual("rec")) return false;
        return jack_connect(core_->client, source.c_str(), jack_port_name(core_->port)) == 0;
    }
    // An input other programs can send to, listed as "client:name".
    bool open_virtual(const std::string& name) {
        core_->port = jack_port_register(core_->client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        return core_->port && jack_activate(core_->client) == 0;
    }
    void close() {
        if (!core_) return;
        jack_client_close(core_->client);
        jack_ringbuffer_free(core_->ring);
        delete core_;
        core_ = nullptr;
    }
    // For a recorder whose server has gone: closing its client would reach
    // into memory libjack frees once another client connects, so it is kept,
    // unused, for the rest of the run.
    void abandon() {
        static auto* kept = new std::vector<Core*>;
        kept->push_back(core_);
        core_ = nullptr;
    }

    std::vector<std::vector<std::uint8_t>> received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        drain();
        std::vector<std::vector<std::uint8_t>> out;
        out.reserve(received_.size());
        for (const StampedMessage& m : received_) out.push_back(m.bytes);
        return out;
    }
    // The messages with the frame each arrived at.
    std::vector<StampedMessage> received_stamped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        drain();
        return received_;
    }
    // Cycles where JACK's clock jumped, frames were skipped or a cycle ran
    // well ahead of its time (catching up) since the recorder opened: a
    // machine too busy for the server's real-time threads. Around such a
    // cycle JACK itself hands messages over late and maps times to other
    // frames, whatever the sender does.
    std::uint64_t stalls() const { return core_->stalls.load(); }
    // Of those, the cycles whose frames did not follow the previous ones':
    // what was written for the frames in between never reached anyone.
    std::uint64_t gaps() const { return core_->gaps.load(); }
    // The first frame of each stalled cycle, oldest first.
    std::vector<jack_nframes_t> stall_frames() const {
        const auto n = std::min<std::uint64_t>(core_->stalls.load(std::memory_order_acquire), Core::KEPT_STALLS);
        return std::vector<jack_nframes_t>(core_->stall_frames, core_->stall_frames + n);
    }
    jack_nframes_t sample_rate() const { return jack_get_sample_rate(core_->client); }
    jack_nframes_t period() const { return jack_get_buffer_size(core_->client); }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        drain();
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
    static constexpr std::size_t RING_BYTES = 1 << 20;
    struct Core {
        std::atomic<std::uint64_t> stalls{0};
        std::atomic<std::uint64_t> gaps{0};
        static constexpr std::size_t KEPT_STALLS = 4096;
        jack_nframes_t stall_frames[KEPT_STALLS] = {};  // first frame of each stalled cycle
        jack_nframes_t next_cycle_frame = 0;  // process thread only
        jack_time_t next_cycle_us = 0;        // process thread only
        bool cycled = false;
        std::uint64_t cycles = 0;  // process thread only
        jack_client_t* client = nullptr;
        jack_port_t* port = nullptr;
        jack_ringbuffer_t* ring = nullptr;
    };

    // JACK's process thread: each event as its header (size, frame, time)
    // and its bytes. The frame is the cycle's first frame plus the event's
    // offset; the time is that frame on JACK's clock, in microseconds; the cycle
    // is the recorder's own count of its process calls.
    struct EventHeader {
        std::uint32_t size;
        std::uint32_t frame;
        std::uint64_t usecs;
        std::uint64_t cycle;
    };
    static int process(jack_nframes_t frames, void* arg) {
        auto* core = static_cast<Core*>(arg);
        if (!core->port) return 0;
        void* buffer = jack_port_get_buffer(core->port, frames);
        const jack_nframes_t cycle_start = jack_last_frame_time(core->client);
        jack_nframes_t cycle_frames = 0;
        jack_time_t cycle_us = 0, next_us = 0;
        float period_us = 0.0f;
        if (jack_get_cycle_times(core->client, &cycle_frames, &cycle_us, &next_us, &period_us) == 0) {
            // JACK's clock follows the driver's wake-ups; a cycle that does
            // not begin where the previous one ended means it jumped.
            const bool skipped = core->cycled && cycle_start != core->next_cycle_frame;
            const auto jump = static_cast<std::int64_t>(cycle_us) - static_cast<std::int64_t>(core->next_cycle_us);
            if (core->cycled && skipped) core->gaps.fetch_add(1);
            // A server catching up after a late wake-up runs cycles ahead
            // of their time: a sender handing messages over a period ahead
            // has not handed those of the cycle's end over yet.
            const bool early = jack_get_time() + 500 < cycle_us;
            // JACK's estimate of the cycle's length strays from the nominal
            // one while its clock settles after a disturbance; times within
            // the cycle then map to other frames.
            const double nominal_us = 1e6 * frames / jack_get_sample_rate(core->client);
            const bool wobbly = std::abs(static_cast<double>(next_us - cycle_us) - nominal_us) > 0.02 * nominal_us;
            if (core->cycled && (skipped || early || wobbly || jump > 100 || jump < -100)) {
                // The process thread is the only writer: fill the slot, then
                // publish the count, so a reader never copies an empty slot.
                const std::uint64_t n = core->stalls.load(std::memory_order_relaxed);
                if (n < Core::KEPT_STALLS) core->stall_frames[n] = cycle_start;
                core->stalls.store(n + 1, std::memory_order_release);
            }
            core->next_cycle_us = next_us;
        }
        core->next_cycle_frame = cycle_start + frames;
        core->cycled = true;
        // The writer of the buffer has finished its cycle (jack_sync_hint.h).
        jack_sync_after(buffer);
        const std::uint32_t n = jack_midi_get_event_count(buffer);
        for (std::uint32_t i = 0; i < n; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
            EventHeader h{static_cast<std::uint32_t>(ev.size), cycle_start + ev.time, 0, core->cycles};
            h.usecs = jack_frames_to_time(core->client, h.frame);
            if (jack_ringbuffer_write_space(core->ring) < sizeof h + h.size) break;
            put_record(core->ring, &h, sizeof h, ev.buffer, h.size);
        }
        ++core->cycles;
        jack_sync_before(buffer);
        return 0;
    }

    // With mutex_ held.
    void drain() const {
        if (!core_) return;
        take_records(core_->ring, sizeof(EventHeader), scratch_, [this](const char* record, std::size_t total) {
            EventHeader h;
            std::memcpy(&h, record, sizeof h);
            StampedMessage m;
            m.bytes.assign(record + sizeof h, record + total);
            m.frame = h.frame;
            m.usecs = h.usecs;
            m.cycle = h.cycle;
            received_.push_back(std::move(m));
        });
    }

    Core* core_;
    mutable std::mutex mutex_;
    mutable std::vector<StampedMessage> received_;
    mutable std::vector<char> scratch_;
};

// A virtual output playing a control surface: a libjack client of its own
// whose process callback writes what send() queued at the start of the next
// cycle. Not RtMidi's JACK output: that hands bytes to its process thread
// through libjack's ring buffer without the ordering told to ThreadSanitizer,
// and finding (and suppressing) that race stalled the thread past its cycle,
// so the message never arrived.
class JackSurface {
public:
    explicit JackSurface(const std::string& port_name, const std::string& client = "tolvo-test-surface")
        : core_(new Core) {
        jack_status_t status{};
        core_->client = jack_client_open(client.c_str(), JackNoStartServer, &status);
        if (!core_->client) throw std::runtime_error("JackSurface: no JACK server");
        core_->ring = jack_ringbuffer_create(RING_BYTES);
        core_->port = jack_port_register(core_->client, port_name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(core_->client, &JackSurface::process, core_);
        if (!core_->port || jack_activate(core_->client) != 0) throw std::runtime_error("JackSurface: no port");
    }
    ~JackSurface() {
        if (!core_) return;
        jack_client_close(core_->client);
        jack_ringbuffer_free(core_->ring);
        delete core_;
    }
    JackSurface(const JackSurface&) = delete;
    JackSurface& operator=(const JackSurface&) = delete;

    void send(std::vector<std::uint8_t> bytes) {
        if (!core_ || jack_ringbuffer_write_space(core_->ring) < sizeof(std::uint32_t) + bytes.size()) return;
        const auto size = static_cast<std::uint32_t>(bytes.size());
        put_record(core_->ring, &size, sizeof size, bytes.data(), bytes.size());
    }
    // As JackRecorder::abandon.
    void abandon() {
        static auto* kept = new std::vector<Core*>;
        kept->push_back(core_);
        core_ = nullptr;
    }

private:
    static constexpr std::size_t RING_BYTES = 1 << 16;
    struct Core {
        jack_client_t* client = nullptr;
        jack_port_t* port = nullptr;
        jack_ringbuffer_t* ring = nullptr;
        std::vector<char> record = std::vector<char>(RING_BYTES);  // process thread only
    };
    // JACK's process thread.
    static int process(jack_nframes_t frames, void* arg) {
        auto* core = static_cast<Core*>(arg);
        void* buffer = jack_port_get_buffer(core->port, frames);
        jack_sync_after(buffer);
        jack_midi_clear_buffer(buffer);
        take_records(core->ring, sizeof(std::uint32_t), core->record, [&](const char* record, std::size_t total) {
            const auto* bytes = reinterpret_cast<const jack_midi_data_t*>(record + sizeof(std::uint32_t));
            jack_midi_event_write(buffer, 0, bytes, total - sizeof(std::uint32_t));
        });
        jack_sync_before(buffer);
        return 0;
    }

    Core* core_;
};

}  // namespace tolvo::test

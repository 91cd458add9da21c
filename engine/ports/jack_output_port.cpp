#include "engine/ports/jack_output_port.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "engine/playback_clock.h"
#include "engine/ports/jack_server_watch.h"
#include "engine/ports/jack_sync_hint.h"
#include "engine/ports/midi_event_ring.h"
#include "engine/ports/own_port_names.h"

namespace tolvo {

namespace {
// Our own port's name when it connects to another program's input.
constexpr const char* LOCAL_PORT_NAME = "Tolvo out";
}  // namespace

struct JackOutputPort::Shared {
    Shared() : ring(RING_BYTES) {}

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    MidiEventRing ring;
    // The callback's claim and the sender's drops meet in one word, so that
    // each sees the other's latest: the due time (ns) up to which the
    // callback has written, shifted left by one, and in bit 0 a drop the
    // callback has not taken yet. The drop itself (a ring position: the
    // records pushed before it; and a due time: from which on they are not
    // sent) is set just before the bit. A position rather than a record in
    // the ring: a drop must work even when the ring is full.
    std::atomic<std::uint64_t> horizon{0};
    std::atomic<std::uint64_t> cut_position{0};
    std::atomic<std::int64_t> cut_time{0};
    // The drop the callback has taken. Process callback only.
    std::uint64_t drop_before = 0;
    std::int64_t drop_from = 0;
    std::atomic<std::uint32_t> period{0};
    std::atomic<std::uint32_t> rate{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<bool> shut_down{false};

    static int process(jack_nframes_t frames, void* arg) noexcept;
    static int buffer_size_changed(jack_nframes_t frames, void* arg) noexcept;
    static void on_shutdown(void* arg) noexcept;
};

namespace {

// Shared states of clients whose server went away: libjack may still own
// the client, so nothing it could reach is freed. Reachable, so leak
// checkers stay quiet.
std::mutex abandoned_mutex;
std::vector<void*>& abandoned() {
    static auto* list = new std::vector<void*>;
    return *list;
}

// libjack's clock less the playback clock, in microseconds. The thread may
// be preempted between two readings, so libjack's is read between two of
// ours and the tightest of a few brackets is kept.
double jack_clock_offset_us() noexcept {
    double best_offset = 0.0;
    std::int64_t best_width = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::int64_t before = mono_now_ns();
        const auto jack_us = static_cast<double>(jack_get_time());
        const std::int64_t after = mono_now_ns();
        if (best_width < 0 || after - before < best_width) {
            best_width = after - before;
            best_offset = jack_us - static_cast<double>(before + after) / 2e3;
        }
        if (best_width < 5'000) break;
    }
    return best_offset;
}

}  // namespace

int JackOutputPort::Shared::process(jack_nframes_t frames, void* arg) noexcept {
    auto& s = *static_cast<Shared*>(arg);
    void* buffer = jack_port_get_buffer(s.port, frames);
    if (!buffer) return 0;
    // The readers of the last cycle are done with the buffer (and those of
    // this one start once it is written): jack_sync_hint.h.
    jack_sync_after(buffer);
    jack_midi_clear_buffer(buffer);

    // This cycle's frames, from the start of the cycle to the start of the
    // next, on libjack's clock; due times are on the playback clock, so the
    // two clocks are read together once per cycle.
    jack_nframes_t cycle_frames = 0;
    jack_time_t cycle_us = 0, next_us = 0;
    float period_us = 0.0f;
    const double clock_offset_us = jack_clock_offset_us();
    if (jack_get_cycle_times(s.client, &cycle_frames, &cycle_us, &next_us, &period_us) != 0 || next_us <= cycle_us) {
        const std::uint32_t rate = s.rate.load(std::memory_order_relaxed);
        cycle_us = jack_get_time();
        next_us = cycle_us + (rate ? static_cast<jack_time_t>(frames) * 1'000'000 / rate : 1000);
    }
    const double frames_per_us = static_cast<double>(frames) / static_cast<double>(next_us - cycle_us);
    const auto offset_of = [&](std::int64_t due_ns) -> std::int64_t {
        const double due_us = static_cast<double>(due_ns) / 1e3 + clock_offset_us;
        return static_cast<std::int64_t>(std::floor((due_us - static_cast<double>(cycle_us)) * frames_per_us));
    };
    const auto cycle_end_ns =
        static_cast<std::uint64_t>(std::max(0.0, (static_cast<double>(next_us) - clock_offset_us) * 1e3));

    // The snapshot comes before the claim: a sender drops before it pushes
    // what follows the drop (the panic), so a snapshot that holds the panic
    // means the claim below, a read-modify-write of the same word, sees
    // the drop.
    const std::uint64_t end = s.ring.snapshot();
    std::uint64_t word = s.horizon.load(std::memory_order_acquire);
    for (;;) {
        if (word & 1) {
            s.drop_before = s.cut_position.load(std::memory_order_relaxed);
            s.drop_from = s.cut_time.load(std::memory_order_relaxed);
        }
        const std::uint64_t claim = std::max(word >> 1, cycle_end_ns) << 1;
        if (s.horizon.compare_exchange_weak(word, claim, std::memory_order_acq_rel, std::memory_order_acquire)) break;
    }
    const auto halted = [&](const MidiEventRing::Record& r) { return r.position() < s.drop_before; };

    const auto write = [&](MidiEventRing::Record& r, jack_nframes_t at) {
        if (jack_midi_event_write(buffer, at, r.data(), r.size()) != 0)
            s.dropped.fetch_add(1, std::memory_order_relaxed);
        r.mark_done();
    };

    // JACK wants a cycle's events in frame order. First everything that
    // goes out at frame 0: the immediate messages and song messages already
    // late, in the order they were sent.
    s.ring.scan(end, [&](MidiEventRing::Record& r) {
        if (r.kind() == MidiEventRing::Kind::scheduled) {
            if (halted(r)) {
                // A message of a run the sender has halted: the ones it
                // counts as delivered go out now, ahead of its clean-up
                // (a panic), even when JACK's clock has since jumped and
                // would place them after it; the others not at all.
                if (r.due_ns() < s.drop_from) write(r, 0);
                r.mark_done();
                return;
            }
            if (offset_of(r.due_ns()) > 0) return;
        }
        write(r, 0);
    });
    // Then the song messages due inside this cycle, each at its frame. A
    // message due in a later cycle waits in the ring.
    jack_nframes_t last = 0;
    s.ring.scan(end, [&](MidiEventRing::Record& r) {
        const std::int64_t offset = offset_of(r.due_ns());
        if (offset >= static_cast<std::int64_t>(frames)) return;
        // Never before a message already written: two runs of the song can
        // overlap for a moment when one replaces the other.
        last = std::max(last, static_cast<jack_nframes_t>(std::max<std::int64_t>(offset, 0)));
        write(r, last);
    });
    s.ring.reclaim();
    jack_sync_before(buffer);
    return 0;
}

int JackOutputPort::Shared::buffer_size_changed(jack_nframes_t frames, void* arg) noexcept {
    static_cast<Shared*>(arg)->period.store(frames, std::memory_order_release);
    return 0;
}

void JackOutputPort::Shared::on_shutdown(void* arg) noexcept {
    static_cast<Shared*>(arg)->shut_down.store(true, std::memory_order_release);
}

JackOutputPort::JackOutputPort(std::string name) : name_(std::move(name)) {}

JackOutputPort::~JackOutputPort() { close(); }

std::unique_ptr<JackOutputPort> JackOutputPort::open_system(const std::string& name, std::string& error) {
    std::unique_ptr<JackOutputPort> port(new JackOutputPort(name));
    if (!port->open(OWN_OUTPUT_CLIENT, LOCAL_PORT_NAME, name, error)) return nullptr;
    return port;
}

std::unique_ptr<JackOutputPort> JackOutputPort::open_virtual(const std::string& name, std::string& error) {
    std::unique_ptr<JackOutputPort> port(new JackOutputPort(name));
    // Other programs see it as "Tolvo:<name>".
    if (!port->open(OWN_VIRTUAL_CLIENT, name, std::string(), error)) return nullptr;
    return port;
}

bool JackOutputPort::open(const char* client_name, const std::string& port_name, const std::string& connect_to,
                          std::string& error) {
    generation_ = jack_attach_generation();
    auto shared = std::make_unique<Shared>();
    jack_status_t status{};
    shared->client = jack_client_open(client_name, JackNoStartServer, &status);
    if (!shared->client) {
        error = "no JACK server";
        return false;
    }
    const auto fail = [&](const char* why) {
        jack_client_close(shared->client);
        error = why;
        return false;
    };
    shared->port =
        jack_port_register(shared->client, port_name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!shared->port) return fail("could not register port");
    shared->period.store(jack_get_buffer_size(shared->client), std::memory_order_release);
    shared->rate.store(jack_get_sample_rate(shared->client), std::memory_order_release);
    if (jack_set_process_callback(shared->client, &Shared::process, shared.get()) != 0 ||
        jack_set_buffer_size_callback(shared->client, &Shared::buffer_size_changed, shared.get()) != 0)
        return fail("could not install callbacks");
    jack_on_shutdown(shared->client, &Shared::on_shutdown, shared.get());
    if (jack_activate(shared->client) != 0) return fail("could not activate client");
    if (!connect_to.empty()) {
        const int rc = jack_connect(shared->client, jack_port_name(shared->port), connect_to.c_str());
        if (rc != 0 && rc != EEXIST) return fail("could not connect to port");
    }
    shared_ = shared.release();
    return true;
}

bool JackOutputPort::push(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size,
                          bool scheduled, std::int64_t due_ns) noexcept {
    if (!shared_ || server_gone()) return false;
    static constexpr std::uint8_t SYSEX_START = 0xF0, SYSEX_END = 0xF7;
    const auto kind = scheduled ? MidiEventRing::Kind::scheduled : MidiEventRing::Kind::immediate;
    bool ok = false;
    if (msg.type == MsgType::sysex) {
        if (payload_size + 2 > MAX_SYSEX) return false;
        const MidiEventRing::Segment parts[] = {{&SYSEX_START, 1}, {payload, payload_size}, {&SYSEX_END, 1}};
        ok = shared_->ring.push(kind, due_ns, parts, 3);
    } else {
        std::uint8_t bytes[3];
        const std::size_t n = encode_short_message(msg, bytes);
        if (n == 0) return false;
        const MidiEventRing::Segment part{bytes, n};
        ok = shared_->ring.push(kind, due_ns, &part, 1);
    }
    if (!ok) shared_->dropped.fetch_add(1, std::memory_order_relaxed);
    return ok;
}

bool JackOutputPort::send(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size) noexcept {
    return push(msg, payload, payload_size, false, 0);
}

bool JackOutputPort::send_at(const MidiMessage& msg, const std::uint8_t* payload, std::size_t payload_size,
                             std::int64_t due_ns) noexcept {
    return push(msg, payload, payload_size, true, due_ns);
}

std::int64_t JackOutputPort::lookahead_ns() const noexcept {
    if (!shared_) return 0;
    const std::uint32_t rate = shared_->rate.load(std::memory_order_acquire);
    if (rate == 0) return MARGIN_NS;
    const std::uint32_t period = shared_->period.load(std::memory_order_acquire);
    return static_cast<std::int64_t>(period) * 1'000'000'000 / rate + MARGIN_NS;
}

std::int64_t JackOutputPort::drop_scheduled(std::int64_t from_ns) noexcept {
    if (!shared_) return from_ns;
    Shared& s = *shared_;
    const std::uint64_t position = s.ring.snapshot();
    std::uint64_t word = s.horizon.load(std::memory_order_acquire);
    std::int64_t cut = from_ns;
    do {
        // What the callback has written (or is writing) counts as sent.
        cut = std::max(from_ns, static_cast<std::int64_t>(word >> 1));
        s.cut_position.store(position, std::memory_order_relaxed);
        s.cut_time.store(cut, std::memory_order_relaxed);
    } while (!s.horizon.compare_exchange_weak(word, word | 1, std::memory_order_acq_rel, std::memory_order_acquire));
    return cut;
}

void JackOutputPort::close() noexcept {
    if (!shared_) return;
    const bool gone = server_gone();
    Shared* s = shared_;
    shared_ = nullptr;
    if (gone) {
        try {
            std::lock_guard<std::mutex> lock(abandoned_mutex);
            abandoned().push_back(s);
        } catch (...) {
            // No memory for the list: lost, but never closed.
        }
        return;
    }
    jack_client_close(s->client);
    delete s;
}

bool JackOutputPort::server_gone() const noexcept {
    if (!shared_) return jack_generation_gone(generation_);
    return shared_->shut_down.load(std::memory_order_acquire) || jack_generation_gone(generation_);
}

std::uint64_t JackOutputPort::dropped() const noexcept {
    return shared_ ? shared_->dropped.load(std::memory_order_relaxed) : 0;
}

}  // namespace tolvo

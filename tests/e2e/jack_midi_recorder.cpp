// Records the MIDI another program sends, as a line per message on standard
// output, for the end-to-end test that drives the real Tolvo window.
//
//   jack_midi_recorder --client NAME --follow PORT_SUFFIX
//       waits for an output port whose name ends with PORT_SUFFIX (the
//       program's own virtual port appears only once the program runs) and
//       connects to it;
//   jack_midi_recorder --client NAME --virtual PORT
//       opens an input port of its own that the program can choose as its
//       output before the program starts.
//
// Lines: "# ready", "# connected NAME" and "T HH HH ..." with T in seconds of
// CLOCK_MONOTONIC (the clock of Python's time.monotonic, so the test can put
// its own commands on the same axis). Runs until SIGTERM or SIGINT.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void emit_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A libjack client of its own rather than RtMidi's JACK input, which
// repeats and garbles messages when a burst (a load's reset is some 130
// messages) arrives in one cycle. The process callback only copies each
// event, with its arrival time, into a large ring; the main thread prints.
struct Recorder {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = nullptr;
    std::uint64_t lost = 0;  // events that found the ring full
};

struct EventHead {
    std::int64_t ns;
    std::uint32_t size;
};

int process(jack_nframes_t frames, void* arg) {
    auto* r = static_cast<Recorder*>(arg);
    void* buffer = jack_port_get_buffer(r->port, frames);
    const std::int64_t now = monotonic_ns();
    const std::uint32_t n = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < n; ++i) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
        const EventHead head{now, static_cast<std::uint32_t>(ev.size)};
        if (jack_ringbuffer_write_space(r->ring) < sizeof head + head.size) {
            ++r->lost;
            continue;
        }
        jack_ringbuffer_write(r->ring, reinterpret_cast<const char*>(&head), sizeof head);
        jack_ringbuffer_write(r->ring, reinterpret_cast<const char*>(ev.buffer), head.size);
    }
    return 0;
}

void write_pending(Recorder& r) {
    EventHead head{};
    std::vector<unsigned char> bytes;
    while (jack_ringbuffer_read_space(r.ring) >= sizeof head) {
        jack_ringbuffer_peek(r.ring, reinterpret_cast<char*>(&head), sizeof head);
        if (jack_ringbuffer_read_space(r.ring) < sizeof head + head.size) break;
        jack_ringbuffer_read_advance(r.ring, sizeof head);
        bytes.resize(head.size);
        jack_ringbuffer_read(r.ring, reinterpret_cast<char*>(bytes.data()), head.size);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(head.ns) * 1e-9);
        std::string line = buf;
        for (unsigned char b : bytes) {
            std::snprintf(buf, sizeof buf, " %02x", b);
            line += buf;
        }
        emit_line(line);
    }
}

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The first output port whose name ends with `suffix`, or empty.
std::string find_output(jack_client_t* client, const std::string& suffix) {
    std::string found;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    for (std::size_t i = 0; ports && ports[i] && found.empty(); ++i)
        if (ends_with(ports[i], suffix)) found = ports[i];
    if (ports) jack_free(ports);
    return found;
}

int usage() {
    std::fprintf(stderr, "usage: jack_midi_recorder --client NAME (--follow PORT_SUFFIX | --virtual PORT)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string client = "tolvo-e2e-recorder";
    std::string follow;
    std::string virtual_port;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--client") {
            client = argv[i + 1];
        } else if (opt == "--follow") {
            follow = argv[i + 1];
        } else if (opt == "--virtual") {
            virtual_port = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || follow.empty() == virtual_port.empty()) return usage();

    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    Recorder r;
    jack_status_t status{};
    r.client = jack_client_open(client.c_str(), JackNoStartServer, &status);
    if (!r.client) {
        std::fprintf(stderr, "recorder: no JACK server (status 0x%x)\n", static_cast<unsigned>(status));
        return 1;
    }
    r.ring = jack_ringbuffer_create(1 << 22);
    r.port = jack_port_register(r.client, virtual_port.empty() ? "rec" : virtual_port.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                JackPortIsInput, 0);
    jack_set_process_callback(r.client, &process, &r);
    if (!r.port || jack_activate(r.client) != 0) {
        std::fprintf(stderr, "recorder: cannot register or activate the input\n");
        return 1;
    }
    emit_line("# ready");
    if (!follow.empty()) {
        // Polled often: everything the program sends before the connection
        // is lost to this recorder.
        bool connected = false;
        while (!g_stop && !connected) {
            const std::string source = find_output(r.client, follow);
            if (!source.empty() && jack_connect(r.client, source.c_str(), jack_port_name(r.port)) == 0) {
                connected = true;
                emit_line("# connected " + source);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        write_pending(r);
    }
    jack_deactivate(r.client);
    write_pending(r);
    if (r.lost) std::fprintf(stderr, "recorder: %llu events lost to a full ring\n", static_cast<unsigned long long>(r.lost));
    jack_client_close(r.client);
    jack_ringbuffer_free(r.ring);
    return 0;
}
